// The program's entry: the host's set-up, then the run sequence.
#include "params/parameter_block.h"
#include "platform/console.h"
#include "platform/process.h"
#include "run/sequence.h"

int main(int argc, char** argv) {
  KeepStandardStreamsOpen();
  StartProcess(argc, argv, VersionText.view());
  RunSequence();
}
