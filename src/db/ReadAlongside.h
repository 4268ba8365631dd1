#pragma once
// Reading a statement's rows on one thread while another makes something of
// them: the engine's reading of a large result and what the program makes
// of each row take about as long as each other, and on two cores they overlap.

#include <QByteArrayView>
#include <functional>

namespace korvanta {

class FbStatement;

// Reads the executed statement's rows, from the current one on, on this
// thread and hands copies of them (FbStatement::RowMessage), in order and in
// batches, to `take` on another thread; `take` reads them with the
// statement's saved-row accessors. `keepOn`, when given, is asked on this
// thread before each row with the number of rows read so far: false ends the
// reading there. A failure of `take` ends the reading and is raised here,
// after the other thread has ended; so is a failure of the reading. A
// statement with blob columns is read and taken on this thread alone, row by
// row (a blob is read while its row is current). Returns the number of rows read.
qint64 ReadAlongside(FbStatement& AQuery, const std::function<void(QByteArrayView)>& take,
                     const std::function<bool(qint64)>& keepOn = {});

}  // namespace korvanta
