#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace kxptest {

// A name the test's own run looks up (some lookups: the trap sees the run), or never.
struct LookupRow {
    const char* name;
    bool lookedUp;
};

// Runs the current test again once per row, under the trap of lookupsOfThisTest counting the
// lookups of the row's name, and checks that the run passed and each count. The test's body takes
// the trapped run (inTrappedRun) itself.
void expectLookupsOfThisTest(std::initializer_list<LookupRow> rows);

// In `folder`: `share`, an empty folder that our mount table calls an sshfs share, and beside it
// the folder `beside`, into which `files` (made in `folder` beforehand) are moved. Made by mkdir
// and rename, and taken by unlink and rmdir when it goes, none of which the trap counts: every
// lookup of the two names it sees is the scan's.
class ShareBesideAFolder {
public:
    ShareBesideAFolder(std::filesystem::path folder, std::string share, std::string beside,
                       std::vector<std::string> files);
    ~ShareBesideAFolder();
    ShareBesideAFolder(const ShareBesideAFolder&) = delete;
    ShareBesideAFolder& operator=(const ShareBesideAFolder&) = delete;

    bool made() const { return made_; }

private:
    std::filesystem::path share_;
    std::filesystem::path beside_;
    std::vector<std::string> files_;
    bool made_ = false;
};

}  // namespace kxptest
