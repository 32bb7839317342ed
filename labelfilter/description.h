// The queue's printer description and the job's options: the model number that chooses
// the printer language, and the label window and bar offset options.
#pragma once

// Reads the description at ppd_path (nullptr or unreadable: the job stays DPL) with the
// job's option string marked over its defaults, into the job settings.
void ReadDescription(const char* ppd_path, const char* options);
