#pragma once
// An upgrade step's part in the layouts: what the next version ships
// differently from this one (a new table layout or card, a column or control
// for a new field, another width or place) is carried into the stored rows,
// found by what they show rather than by key. Whatever a user changed in a
// shipped layout stays as he left it, layouts and rows that users made are
// never touched, and new rows take their keys from the sequences, so they
// cannot meet rows users made. Running it again changes nothing more.

namespace korvanta {

class TDB;

// On the change transaction of db: from the shipped layouts of version
// `from` to those of `to`.
void MergeShippedLayouts(TDB& db, int from, int to);

}  // namespace korvanta
