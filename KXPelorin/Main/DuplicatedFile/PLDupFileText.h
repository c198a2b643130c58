#pragma once

#include <QString>

#include <cstdint>
#include <string>

// Lookups in the page's own table and the readable size texts of the page.
namespace dupfile {

QString text(const std::string& key);
QString sizeText(std::uint64_t bytes);

}  // namespace dupfile
