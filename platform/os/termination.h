// Requests to end that come from outside the program (SIGTERM, SIGINT,
// SIGHUP): caught and remembered instead of ending the process at once, so
// that a program with a loop of its own ends in order, closing its tables
// and giving back its locks and its counts in index semaphores.
#pragma once

namespace kx::os {

// From now on the three signals only set the request.
void CatchTerminationRequests();
bool TerminationRequested();

}  // namespace kx::os
