// The spine of labelfilter: command line, hand-off file, page loop, page start and end,
// cancel on SIGTERM, end of job.
#pragma once

#include <cups/raster.h>

// Runs the filter with main's arguments; returns the exit status.
int RunFilter(int argc, char* argv[]);

// Sends the raw-command hand-off file ahead of the job and deletes it (handoff.cpp).
// Returns 1 when the file was taken and sent, else 0. The path is LABEL_RAWOUT_PATH, or the
// file named by the environment variable LABELFILTER_RAWOUT when set.
int sendRawdata();

// Takes the job settings from the job's first page header.
void JobSettingsFromHeader(const cups_page_header_t& header);

void StartPage(const cups_page_header_t& header);
void EndPage(const cups_page_header_t& header);
void CancelJob(int signal_number);
void Shutdown();
void postjob();
