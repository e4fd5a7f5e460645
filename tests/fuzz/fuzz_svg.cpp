// Drawings: any bytes give a parsed drawing or a LoadError, and nothing is
// printed on the way (the error is the program's one line).
#include <libxml/xmlerror.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "player/movie.h"
#include "player/render.h"
#include "tests/scratch.h"

namespace {

// One file of this process, rewritten for every input.
const scratch::Dir files("quelmoria-fuzz");

// The XML parser's own messages would reach stderr beside the error line.
void onParserMessage(void*, const char* msg, ...) {
  std::fprintf(stderr, "the XML parser printed: %s\n", msg);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xmlSetGenericErrorFunc(nullptr, onParserMessage);
  std::string path = files.write("input.svg", data, size);
  player::CharacterDef def;
  def.kind = player::CharKind::Drawing;
  def.bounds = {0, 0, 32, 32};
  try {
    player::loadDrawingFile(def, path);
  } catch (const player::LoadError&) {
  }
  return 0;
}
