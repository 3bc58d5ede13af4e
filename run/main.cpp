// The program's entry: the host's set-up, then the run sequence.
#include "params/version.h"
#include "platform/console.h"
#include "platform/process.h"
#include "run/sequence.h"

int main(int argc, char** argv) {
  KeepStandardStreamsOpen();
  // --version: the program's version and the build's.
  StartProcess(argc, argv, SWEEPO_VERSION_TEXT " (" SWEEPO_BUILD_VERSION ")");
  RunSequence();
}
