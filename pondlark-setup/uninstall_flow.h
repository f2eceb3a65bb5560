// The removal flow: question, ending the app, registry, shortcuts, files, records, final page, cleanup.
#pragma once

// Runs the whole removal and answers the exit code: 0 done, 1 cancelled, 3 app running with nokill,
// 4 own location unknown.
int uninstallMain(bool quiet, bool nokill, bool all);
