#pragma once

#include <cstddef>
#include <functional>
#include <vector>

class PLFileInfo;

// The one order in which the duplicate scan decides that files are copies; the folder digests
// and the file groups both go through it. Each step keeps only the groups of two or more that
// it could not tell apart, and reads no more than it needs:
//   bySize         one file per object (equal device and inode: one file reached twice), then
//                  equal sizes; nothing is read;
//   byHead         XXH3 of the first 4 KiB: only narrows; a file no longer than that is digested
//                  from the same read;
//   byFirstMiB     SHA-512 of the first MiB, which decides for files no longer than that; the
//                  files of a group are read side by side, so equal content is hashed once and
//                  a file that no other matches is read no further;
//   byWholeContent files over one MiB whose first MiB agree are read on to the end, side by
//                  side: compared byte for byte, the same SHA-512 continued once for each set
//                  of files that still agree; a file that no other matches is read no further.
// A file that cannot be read leaves its group. What a record has read stays with it, so a file
// met a second time is not read again.
namespace IdenticalFiles {

using Files = std::vector<PLFileInfo*>;
using Groups = std::vector<Files>;
// Told how many files a step let go and, at the end, how many were found in groups.
using Settled = std::function<void(std::size_t count)>;

Groups bySize(const Files& files);
Groups byHead(const Groups& groups);
Groups byFirstMiB(const Groups& groups);
Groups byWholeContent(const Groups& groups);

// bySize, byHead, byFirstMiB, byWholeContent: the groups of files whose whole content agrees.
Groups find(const Files& files, const Settled& settled = nullptr);

}  // namespace IdenticalFiles
