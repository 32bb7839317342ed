// The queue's printer description and the job's options: the model number that chooses
// the printer language, and the label window and bar offset options.
#pragma once

// Reads the description at ppd_path with the job's option string marked over its defaults,
// into the job settings. Without a path (nullptr or empty) the job stays DPL. A path that
// cannot be read as a description is reported on standard error and gives false: the job
// cannot know its printer language.
bool ReadDescription(const char* ppd_path, const char* options);
