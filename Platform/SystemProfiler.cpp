/*
 * Builds one property-list document per supported data type by handing the configured root to the
 * machine or display collector, wrapping their records in a single dictionary, and serializing
 * that document to XML on request. Unknown types return an error before any file is read.
 */
#include "SystemProfiler.h"

#include <algorithm>
#include <cerrno>

#include "PropertyList.h"
#include "SystemProfilerDisplays.h"
#include "SystemProfilerMachine.h"
#include "SystemProfilerPci.h"
#include "SystemProfilerText.h"

namespace platform {

const std::vector<std::string>& SystemProfiler::dataTypes() {
    static const std::vector<std::string> types = {"SPHardwareDataType", "SPMemoryDataType", "SPDisplaysDataType"};
    return types;
}

SystemProfiler::SystemProfiler() : SystemProfiler(Sources{}) {}

SystemProfiler::SystemProfiler(Sources sources) : sources_(std::move(sources)) {}

Result<Value> SystemProfiler::document(const std::string& dataType) const {
    const auto& types = dataTypes();
    // The check comes first, so the dispatch below can treat any type other than the first two
    // entries as the displays type.
    if (std::find(types.begin(), types.end(), dataType) == types.end())
        return Error{kPosixErrorDomain, EINVAL, "unknown data type " + dataType};
    const profiler::SystemProfilerMachine machine(sources_.root);
    Array items;
    if (dataType == types[0]) {
        items.push_back(machine.hardwareOverview());
    } else if (dataType == types[1]) {
        items = machine.memoryItems();
    } else {
        // The PCI name table exists only for this call; the display collector holds it by
        // reference, so it must outlive that collector.
        profiler::PciNames names(sources_.pciIds);
        items = profiler::SystemProfilerDisplays(sources_.root, names).items();
    }
    // Filled in place: GCC 12 sees a false "maybe uninitialized" in moving a whole value into a Result.
    Result<Value> document = Value(Array(1, Value(Dict{})));
    // The root array was just built with exactly one dictionary, so both accesses find their
    // element.
    Dict& first = *(*document->get<Array>())[0].get<Dict>();
    first["_dataType"] = dataType;
    first["_items"] = std::move(items);
    profiler::cleanTexts(*document);
    return document;
}

Result<std::string> SystemProfiler::xml(const std::string& dataType) const {
    auto made = document(dataType);
    // An unknown type's error passes through unchanged.
    if (!made) return made.error();
    const Data bytes = PropertyList::serialize(*made);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace platform
