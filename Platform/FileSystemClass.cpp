/*
 * Sorts a mounted file system into local, pseudo or remote. The fd overload reads the magic number
 * with fstatfs and checks it against the pseudo and remote tables. A FUSE magic alone cannot tell
 * a local disk from a network mount, so the device's major:minor is looked up in the mount table
 * and its type string is classified by name instead. The path overload only opens the path and
 * hands the descriptor on.
 */
#include "Platform/FileSystemClass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "Platform/MountTable.h"
#include "Platform/UniqueFd.h"

namespace platform {

namespace {

// Kernel file systems that hold no user files.
constexpr unsigned long kPseudoMagics[] = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x1cd1,      // devpts
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x73636673,  // securityfs
    0x74726163,  // tracefs
    0x6165676c,  // pstore
    0xcafe4a11,  // bpf
    0x62656570,  // configfs
    0x65735543,  // fusectl
    0x19800202,  // mqueue
    0x958458f6,  // hugetlbfs
    0x42494e4d,  // binfmt_misc
    0x0187,      // autofs
    0xde5e81e4,  // efivarfs
    0xf97cff8c,  // selinuxfs
    0x6e736673,  // nsfs
};

// Checked only after the pseudo table has missed.
constexpr unsigned long kRemoteMagics[] = {
    0x6969,      // nfs
    0x517b,      // smb
    0xff534d42,  // cifs
    0xfe534d42,  // smb2
    0x5346414f,  // afs
    0x6b414653,  // kafs
    0x564c,      // ncp
    0x00c36400,  // ceph
    0x01021997,  // 9p
    0x73757245,  // coda
    0x786f4256,  // vboxsf
    0x47504653,  // gpfs
    0x19830326,  // beegfs
    0x20030528,  // orangefs (pvfs2)
    0x7461636f,  // ocfs2
    0x01161970,  // gfs2
    0x0bd00bd0,  // lustre
};

constexpr unsigned long kFuseMagic = 0x65735546;

constexpr std::string_view kPseudoTypes[] = {
    "proc",   "sysfs",      "devpts", "cgroup",      "cgroup2",  "debugfs",   "securityfs",
    "tracefs", "pstore",    "bpf",    "configfs",    "fusectl",  "mqueue",    "hugetlbfs",
    "binfmt_misc", "autofs", "efivarfs", "selinuxfs", "nsfs",
};

constexpr std::string_view kRemoteTypes[] = {
    "nfs",  "nfs4", "cifs", "smb3",   "smbfs", "smb",    "9p",   "sshfs", "ceph",
    "afs",  "ncpfs", "ncp", "coda",   "glusterfs", "davfs", "lustre", "fuse", "fuse3",
    "virtiofs", "vboxsf", "gpfs", "beegfs", "orangefs", "pvfs2", "ocfs2", "gfs2",
};

// A linear search, which is enough for tables this small.
template <typename Table, typename Value>
bool isIn(const Table& table, const Value& value) {
    return std::find(std::begin(table), std::end(table), value) != std::end(table);
}

}  // namespace

FileSystemClass fileSystemClassForMountType(const std::string& type) {
    // A block-device FUSE mount counts as a local disk, decided before the tables and the "fuse"
    // prefixes are looked at.
    if (type == "fuseblk") return FileSystemClass::local;
    if (isIn(kPseudoTypes, type)) return FileSystemClass::pseudo;
    // rfind at position 0 is a starts-with test: "fuse.sshfs" and "fuse3.rclone" are remote, while
    // plain "fuse" and "fuse3" are matched by the table.
    if (isIn(kRemoteTypes, type) || type.rfind("fuse.", 0) == 0 || type.rfind("fuse3.", 0) == 0)
        return FileSystemClass::remote;
    return FileSystemClass::local;
}

std::string mountTypeOfDevice(dev_t device, const std::filesystem::path& mountInfo) {
    const auto mounts = MountTable::read(mountInfo);
    // An unreadable mount table gives an empty type, which fileSystemClassForMagic turns into
    // remote.
    if (!mounts) return {};
    // The first mount with the same major:minor wins; bind mounts of one device share its type.
    for (const auto& mount : *mounts)
        if (mount.major == major(device) && mount.minor == minor(device)) return mount.type;
    return {};
}

FileSystemClass fileSystemClassForMagic(unsigned long magic, dev_t device, const std::filesystem::path& mountInfo) {
    // f_type may be a signed long: a magic such as 0xff534d42 becomes a negative value and
    // sign-extends to 64 bits when cast, so only the low 32 bits are compared.
    magic &= 0xffffffffUL;
    if (isIn(kPseudoMagics, magic)) return FileSystemClass::pseudo;
    if (isIn(kRemoteMagics, magic)) return FileSystemClass::remote;
    if (magic == kFuseMagic) {
        // Only the mount table tells a local disk (fuseblk) from sshfs and the like; unknown is remote.
        const std::string type = mountTypeOfDevice(device, mountInfo);
        return type.empty() ? FileSystemClass::remote : fileSystemClassForMountType(type);
    }
    return FileSystemClass::local;
}

FileSystemClass fileSystemClassOf(int fd) {
    struct statfs info {};
    // A file system that cannot be queried counts as local.
    if (::fstatfs(fd, &info) != 0) return FileSystemClass::local;
    const auto magic = static_cast<unsigned long>(info.f_type);
    dev_t device = 0;
    // Only a FUSE magic needs the device; every other magic gets 0, which is never used.
    if ((magic & 0xffffffffUL) == kFuseMagic) {
        struct stat st {};
        // Without a device the mount table cannot be searched, so FUSE falls back to remote.
        if (::fstat(fd, &st) != 0) return FileSystemClass::remote;
        device = st.st_dev;
    }
    return fileSystemClassForMagic(magic, device);
}

FileSystemClass fileSystemClassOf(const std::filesystem::path& path) {
    // O_PATH needs no read right on the item, so a folder the user cannot list is still
    // classified; a path that cannot be opened counts as local.
    UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!fd.ok()) return FileSystemClass::local;
    return fileSystemClassOf(fd.get());
}

}  // namespace platform
