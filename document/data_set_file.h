#pragma once

#include "document/data_set.h"

#include <optional>
#include <string>
#include <string_view>

namespace mv {

// The text files a data set is saved as. Rendering and writing are kept apart: marvolen-cli prints
// the rendered bytes on stdout, File Save writes the same bytes to a file.
//
// Lines end with CR LF; numbers are formatted in the "C" locale with three-digit exponents.

// The data-set file: the peak tables in the layout of scanType, followed by the component section
// when listComponentsOption is set (Regular, Neutral Loss and MSn only).
std::string renderDataSetFile(const DataSet& ds);

// The spectrum file: a heading by scanType, the resolution and the points of the plotted profile.
std::string renderSpectrumFile(const DataSet& ds);

// What a save writes: the spectrum file while spectrumMode is set, else the data-set file.
std::string renderSaveFile(const DataSet& ds);

// Writes bytes as the file at path, checking every write. A regular file is replaced whole: the
// bytes go to a new file in the same folder, which is flushed to the disk and then renamed over the
// target (keeping an existing file's permissions), so a failure or an interruption leaves the old
// file exactly as it was and no fragment behind. A device or pipe (/dev/stdout) is written in place.
// Returns nothing on success, else the message to show, which names the file.
std::optional<std::string> writeTextFile(const std::string& path, std::string_view bytes);

// Whether writeTextFile could write path now: its folder exists and takes a new file (one is
// created and removed again), or the device opens for writing. Checked before a long calculation,
// so that a bad path is not found only at its end. Nothing when it can, else the message.
std::optional<std::string> checkWritable(const std::string& path);

}  // namespace mv
