#pragma once
// The reader of tab-separated exchange files: one record per line, values
// separated by TAB, lines ended by CR LF (a lone LF or CR stays in the value,
// the last line may lack its terminator), bytes in Windows-1251. It reads
// through a 16 KiB buffer, so a CR LF may fall across two refills.

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

namespace korvanta {

class TStrFile {
public:
    static constexpr qint64 kBufSize = 16384;

    // Fails with a message naming the file when it cannot be opened.
    void OpenFile(const QString& AFileName);
    void CloseFile();
    // Back to the first byte.
    void StartPos();
    // The next line's values into Strings; false at the end of the file.
    bool ReadLine();
    // Per cent of the file consumed, rounded.
    int Proc() const;

    QStringList Strings;

private:
    bool Refill();

    QFile FS;
    QByteArray Buf;
    qint64 BufPos = 0;     // the next byte to look at
    qint64 ReadCount = 0;  // valid bytes in the buffer
    qint64 consumed_ = 0;  // bytes of the file before the buffer
    QStringDecoder cp1251_{"windows-1251"};
};

}  // namespace korvanta
