// What the disc jobs share, those that read an image and those that change it: the
// disc opened from its image, the files a NAME names, and the disc's outcomes as
// failures of scripted use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/jobs/failure.hpp"
#include "app/jobs/request.hpp"
#include "disc/amsdos_disc.hpp"
#include "system/image_lock.hpp"

// Bytes held: a file read, an image, what is written.
using ByteBuffer = std::vector<std::uint8_t>;

// The user area of --user (0 without it).
std::uint8_t userOf(const ScriptOptions& options);

// The message line of the damage `damage` of the disc `name`.
std::string damagedDisc(const std::string& name, const std::string& damage);

// Reads the disc of a job that only reads; its damage, if any, is left to the job,
// which reads what can be read. Fails with status 1 or 5.
Check openDiscForReading(const std::string& name, AmsdosDisc& disc);

// The disc to change, its image held in `lock` before it is read (holdImage, which
// `force` lets write an image of several names): the one there, or a new Data disc
// when there is none and the job may create it (`mayCreate`). A damaged disc is
// refused, in one line (status 5).
Check openDiscForChange(const std::string& name, bool mayCreate, bool force, ImageLock& lock,
                        AmsdosDisc& disc);

// The new, empty disc of `format` that --new fills, its image held in `lock` as
// openDiscForChange holds it. A file there that is no CPC disc is kept, refused
// (status 5), unless `force`: --new replaces a disc, not any file named by mistake.
Check openNewDisc(const std::string& name, DiscFormat format, bool force, ImageLock& lock,
                  AmsdosDisc& disc);

// The AMSDOS name that `text` gives, upper-cased; status 2 when it gives none.
Check nameFromText(const std::string& text, AmsdosName& name);

// The files that `text` names in the user area of --user: the name as --cat shows
// it, stored lower case or escaped; else, for a pattern, every file it matches; else
// the file of that AMSDOS name in any case. Fails for no name nor pattern (2), or no
// such file (6).
Check filesNamed(const ScriptOptions& options, const DiscCatalogue& catalogue,
                 const std::string& text, std::vector<const DiscFile*>& files);
