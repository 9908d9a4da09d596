#pragma once
// Descriptors 0, 1 and 2 left closed by whoever started the program would go to the first files it
// opens, and what it writes to standard output would land in a sheet. Opening /dev/null on any of
// them that is closed, before anything else is opened, takes those numbers out of play.

namespace tvx {

// False when a closed one could not be filled; the program must not go on then.
bool OpenStandardDescriptors();

}  // namespace tvx
