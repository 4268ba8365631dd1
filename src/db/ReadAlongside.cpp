#include "ReadAlongside.h"

#include "FbClient.h"
#include "VectorState.h"

#include <QByteArray>
#include <QScopeGuard>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace korvanta {

qint64 ReadAlongside(FbStatement& AQuery, const std::function<void(QByteArrayView)>& take,
                     const std::function<bool(qint64)>& keepOn)
{
    const qsizetype rowSize = AQuery.RowMessage().size();
    if (rowSize == 0)
        return 0;
    // A blob is read through the connection while its row is current: such
    // rows are taken here, one by one, as they come.
    const bool alongside = !AQuery.HasBlobs();
    constexpr qsizetype kBatchRows = 256;
    std::mutex m;
    std::condition_variable cv;
    std::deque<QByteArray> batches;
    bool finished = false;
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    const auto make = [&] {
        try {
            for (;;) {
                QByteArray batch;
                {
                    std::unique_lock lock(m);
                    cv.wait(lock, [&] { return !batches.empty() || finished; });
                    if (batches.empty())
                        return;
                    batch = std::move(batches.front());
                    batches.pop_front();
                }
                for (qsizetype at = 0; at < batch.size(); at += rowSize) {
                    // The thread starts with the reader's vector state, and
                    // a row's string lookups leave it slow for the next row.
                    ClearUpperVectorHalves();
                    take(QByteArrayView(batch.constData() + at, rowSize));
                }
            }
        } catch (...) {
            failure = std::current_exception();
            failed = true;
        }
    };
    const auto hand = [&](QByteArray& batch) {
        {
            const std::lock_guard lock(m);
            if (!batch.isEmpty())
                batches.push_back(std::exchange(batch, QByteArray()));
        }
        cv.notify_one();
    };
    qint64 rows = 0;
    {
        std::thread maker;
        if (alongside)
            maker = std::thread(make);
        // The other thread ends before the reading is over, whatever happens here.
        const auto ended = qScopeGuard([&] {
            {
                const std::lock_guard lock(m);
                finished = true;
            }
            cv.notify_one();
            if (maker.joinable())
                maker.join();
        });
        QByteArray batch;
        for (; !AQuery.Eof() && !failed; AQuery.Next()) {
            if (keepOn && !keepOn(rows))
                break;
            ++rows;
            if (!alongside) {
                take(AQuery.RowMessage());
                continue;
            }
            if (batch.isEmpty())
                batch.reserve(rowSize * kBatchRows);
            batch.append(AQuery.RowMessage());
            if (batch.size() >= rowSize * kBatchRows)
                hand(batch);
        }
        if (alongside)
            hand(batch);
    }
    if (failure)
        std::rethrow_exception(failure);
    return rows;
}

}  // namespace korvanta
