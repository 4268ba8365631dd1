#pragma once
// Qt's seeded string hash (any QHash or QSet of strings) works in 256-bit
// registers and returns without clearing their upper halves. Until something
// clears them, every SSE instruction of the thread carries them along: the
// engine's inner loops ran 8-10% slower for the rest of a bulk insert after a
// single lookup. Code that is about to run long clears them first.

namespace korvanta {

void ClearUpperVectorHalves();

}  // namespace korvanta
