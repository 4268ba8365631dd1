// The wire format: cipher, JSON writer, framing and decoding, with vectors
// computed independently (openssl enc -rc2-cbc with the same key).
#include "support/Expect.h"

#include "net/PacketCodec.h"
#include "net/TCon.h"

#include <gtest/gtest.h>

using namespace korvanta;

namespace {
// Turns the hex text of a vector into raw bytes; results are compared back through toHex, which
// gives lower case, so expected values must be written in lower case.
QByteArray Hex(const char* h)
{
    return QByteArray::fromHex(h);
}
}  // namespace

// Each case encrypts one 8-byte block in ECB mode, with the effective key bits given apart from
// the key bytes. This is why the first case can use 63 bits, and why one 16-byte key appears at
// both 64 and 128 bits with different results.
TEST(PacketCipher, MatchesTheRc2TestVectors)
{
    // The key may be one to sixteen bytes of hex; plain and cipher are always a single 8-byte
    // block.
    struct Case {
        const char* key;
        int bits;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
        {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
        {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
        {"88", 64, "0000000000000000", "61a8a244adacccf0"},
        {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
        {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
        {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
    };
    // The key and bits streamed after the check name the failing case, since the loop reports no
    // index.
    for (const Case& c : cases)
        EXPECT_EQ(PacketCipher::EncryptBlockEcb(Hex(c.key), c.bits, Hex(c.plain)).toHex(), QByteArray(c.cipher))
            << c.key << " at " << c.bits << " bits";
}

TEST(PacketCipher, KeyIsTheDigestOfTheSharedMaterial)
{
    PacketCipher cipher;
    // A cipher built with no argument carries a fixed 16-byte key, shown as 32 hex characters.
    EXPECT_EQ(cipher.key().toHex(), "edf55768122bd50322ceb5dcc8e06f3e");
    const QByteArray text = "{\"Com\":\"Ping\"}";
    EXPECT_EQ(cipher.Decrypt(cipher.Encrypt(text)), text);
    // Padding of one to eight bytes: a text of whole blocks gets a block more.
    for (int n = 0; n <= 17; ++n) {
        const QByteArray plain(n, 'p');
        const QByteArray sealed = cipher.Encrypt(plain);
        // Padding always adds one to eight bytes: n=0 and n=7 seal to 8 bytes, n=8 to 16, n=17 to
        // 24.
        EXPECT_EQ(sealed.size(), (n / 8 + 1) * 8) << n;
        EXPECT_EQ(cipher.Decrypt(sealed), plain) << n;
    }
    // Seven bytes are not a whole block, so decryption is refused; only the start of the message
    // is compared.
    EXPECT_MSG_STARTS(cipher.Decrypt("1234567"), "Ошибка шифрования пакета");
    // An empty key is refused when the cipher is built, not at first use.
    EXPECT_MSG_STARTS(PacketCipher{QByteArray()}, "Ошибка шифрования пакета");
    PacketCipher other(QByteArray(16, 'x'));
    // A 100-byte text seals to 104 bytes, a whole number of blocks, so length alone cannot reject
    // it; opening it with another key must still end in the error rather than in stray bytes.
    EXPECT_MSG_STARTS(other.Decrypt(cipher.Encrypt(QByteArray(100, 'a'))), "Ошибка шифрования пакета");
}

TEST(TPack, WritesCompactAsciiJsonInTheOrderAdded)
{
    TPack p;
    p.AddCom("Echo");
    p.AddInt("InRetId", 7);
    p.AddStr("Text", "Привет a/b \"q\" \\ \t\r\n\b\f\x01");
    p.AddBool("Ok", false);
    // A date is stored as its serial number and written unchanged, 44270.75 here.
    p.AddDate("Date", TDateTime{44270.75});
    p.AddStr("Smile", QString::fromUcs4(U"\U0001F600"));
    // AddArray returns a reference into the pack, and passing an element's address to AddInt
    // writes into that object instead of the top level.
    TPack::Json& arr = p.AddArray("Rows");
    arr.push_back(TPack::Json::object());
    p.AddInt("N", 1, &arr[0]);
    // One call adds two pairs, Res as false and ErrMsg with the text.
    p.AddResFalse("Нет");
    EXPECT_EQ(p.ToBytes(),
              "{\"Com\":\"Echo\",\"InRetId\":7,"
              "\"Text\":\"\\u041F\\u0440\\u0438\\u0432\\u0435\\u0442 a\\/b \\\"q\\\" \\\\ \\t\\r\\n\\b\\f\\u0001\","
              "\"Ok\":false,\"Date\":44270.75,\"Smile\":\"\\uD83D\\uDE00\",\"Rows\":[{\"N\":1}],"
              "\"Res\":false,\"ErrMsg\":\"\\u041D\\u0435\\u0442\"}");

    TPack back;
    back.SetAsString(p.GetAsString());
    EXPECT_EQ(back.GetStr("Text"), p.GetStr("Text"));
    EXPECT_EQ(back.GetStr("Smile"), QString::fromUcs4(U"\U0001F600"));
    EXPECT_EQ(back.GetInt("InRetId"), 7);
    EXPECT_EQ(back.GetDate("Date").serial, 44270.75);
    EXPECT_FALSE(back.GetRes());
    EXPECT_EQ(back.GetErr(), "Нет");
    // GetInt takes the same object pointer to read inside an array element.
    EXPECT_EQ(back.GetInt("N", &back.GetArray("Rows")[0]), 1);
    EXPECT_FALSE(back.HasPair("Absent"));
    EXPECT_MSG(back.GetStr("Absent"), "В пакете нет значения \"Absent\".");
}

TEST(TPack, RefusesTextThatIsNoObject)
{
    TPack p;
    // The parser's detail follows the fixed prefix, so only the prefix is compared.
    EXPECT_MSG_STARTS(p.SetAsString("{\"a\":"), "Ошибка создания JSON-объекта из строки: ");
    // Text that parses but is an array is refused with the text itself as the message.
    EXPECT_MSG(p.SetAsString("[1,2]"), "[1,2]");
}

// Numbers and dates a peer may send that have no value here are refused with
// a message, never cast (a huge InRetId was an undefined conversion).
TEST(TPack, NumbersAndDatesOutOfRangeAreRefused)
{
    // Integers must fit a signed 64-bit value: -9223372036854775808 and 9223372036854775807 pass
    // and 3.9 reads, but 18446744073709551615, 1e300 and -1e19 are out of range. Digits in a
    // string are not a number, and dates refuse huge, very negative and boolean values.
    const struct Case {
        const char* json;
        const char* name;
        bool isDate;
        const char* error;  // null: read
    } cases[] = {
        {"{\"N\":42}", "N", false, nullptr},
        {"{\"N\":-9223372036854775808}", "N", false, nullptr},
        {"{\"N\":9223372036854775807}", "N", false, nullptr},
        {"{\"N\":3.9}", "N", false, nullptr},
        {"{\"N\":18446744073709551615}", "N", false, "Значение \"N\" в пакете вне допустимого диапазона."},
        {"{\"N\":1e300}", "N", false, "Значение \"N\" в пакете вне допустимого диапазона."},
        {"{\"N\":-1e19}", "N", false, "Значение \"N\" в пакете вне допустимого диапазона."},
        {"{\"N\":\"1\"}", "N", false, "Значение \"N\" в пакете не является числом."},
        {"{\"D\":46000.5}", "D", true, nullptr},
        {"{\"D\":1e300}", "D", true, "Значение \"D\" в пакете не является датой."},
        {"{\"D\":-700000}", "D", true, "Значение \"D\" в пакете не является датой."},
        {"{\"D\":true}", "D", true, "Значение \"D\" в пакете не является датой."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        TPack p;
        p.SetAsString(c.json);
        // Success cases only check that the read throws nothing; failures must give exactly the
        // expected message.
        if (!c.error && c.isDate)
            EXPECT_NO_THROW(p.GetDate(c.name));
        else if (!c.error)
            EXPECT_NO_THROW(p.GetInt(c.name));
        else if (c.isDate)
            EXPECT_MSG(p.GetDate(c.name), c.error);
        else
            EXPECT_MSG(p.GetInt(c.name), c.error);
    }
}

// EncodeLine encrypts the JSON, writes it as Base64 broken into 64-character runs joined by "--",
// and ends with CRLF. Echo's 65 bytes pad to 72, giving 96 characters (64, a break, then 32);
// Ping's 43 bytes pad to 48, giving exactly 64 characters with no break.
TEST(PacketLine, FixedVectors)
{
    PacketCipher cipher;
    struct Case {
        const char* name;
        TPack pack;
        QByteArray line;
    };
    TPack getDate;
    getDate.AddCom("GetDate");
    getDate.AddInt("InRetId", 1);
    TPack echo;  // "/" and Cyrillic: 65 bytes of JSON, 96 Base64 characters
    echo.AddCom("Echo");
    echo.AddStr("Text", "Привет a/b");
    TPack ping;  // 43 bytes of JSON: exactly 64 Base64 characters, no break
    ping.AddCom("Ping");
    ping.AddStr("Note", "abcdefghijklmnopqrs");
    const Case cases[] = {
        {"short", getDate, "ZsYHg1lED5l1r0KG24ttVYW2icesa2Srmm6wWf3Oy4Q=\r\n"},
        {"broken after 64",
         echo,
         "ZsYHg1lED5kJ+++ieI0UaLhhJk7NWk2mYOox2OrcU7zDFBImKFS1SQZxhh+B1TaA--kMAB4NTT2u1brFDKc4QVD8QVQPsAFMZK\r\n"},
        {"exactly 64", ping, "ZsYHg1lED5lbUZ9E8YqiEXrRampD50veWsvHlhFy5DkAk799ryzUk478XTheB8Re\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeLine(c.pack, cipher), c.line);
        // Decoding each fixed line must give back the very bytes of the pack that made it.
        const TPack back = DecodeLine(c.line, cipher);
        EXPECT_EQ(back.ToBytes(), c.pack.ToBytes());
    }
    EXPECT_EQ(DecodeLine(cases[1].line, cipher).GetStr("Text"), "Привет a/b");
    // A long packet: runs of 64 characters, the last one shorter.
    TPack longer;
    // The JSON is 9 + 300 + 2 = 311 bytes, padded to 312, giving 416 Base64 characters: six runs
    // of 64 and one of 32. Split on '-', that is 13 pieces.
    longer.AddStr("Text", QString(300, u'x'));
    const QByteArray line = EncodeLine(longer, cipher);
    ASSERT_TRUE(line.endsWith("\r\n"));
    const QList<QByteArray> runs = line.chopped(2).split('-');
    ASSERT_GT(runs.size(), 8);
    for (qsizetype i = 0; i < runs.size(); ++i) {
        // Each "--" break leaves an empty piece between its two dashes, so odd pieces are empty
        // and even ones hold runs.
        if (i % 2 == 1) {
            EXPECT_TRUE(runs[i].isEmpty()) << i;  // between the two dashes
        } else if (i + 1 < runs.size()) {
            EXPECT_EQ(runs[i].size(), 64) << i;
        }
    }
    EXPECT_EQ(DecodeLine(line, cipher).ToBytes(), longer.ToBytes());
    // A peer that writes its text unescaped writes it in its code page.
    const QByteArray unescaped = "{\"Com\":\"Msg\",\"Text\":\"\xcf\xf0\xe8\xe2\xe5\xf2\"}";
    // The line is built by hand around bytes that are not UTF-8, bypassing EncodeLine, so the
    // check shows how DecodeLine reads unescaped text that no TPack writes.
    EXPECT_EQ(DecodeLine(cipher.Encrypt(unescaped).toBase64() + "\r\n", cipher).GetStr("Text"), "Привет");
}

// badJson is false when the line fails before any text is decrypted, and true only when decrypted
// text is not a JSON object.
TEST(PacketLine, UnreadableLinesAreRefusedByKind)
{
    PacketCipher cipher;
    struct Case {
        const char* name;
        QByteArray line;
        bool json;
    } cases[] = {
        {"not base64", "@@@@\r\n", false},
        {"empty", "\r\n", false},
        {"bad json reply", kBadJsonReply, false},
        {"bad pack reply", kBadPackReply, false},
        {"wrong length", QByteArray("AAAA\r\n"), false},
        {"not json", cipher.Encrypt("hello").toBase64() + "\r\n", true},
        {"not an object", cipher.Encrypt("[1]").toBase64() + "\r\n", true},
    };
    for (const Case& c : cases) {
        try {
            DecodeLine(c.line, cipher);
            // Reached only if DecodeLine returned; any other exception type escapes the try and
            // fails the test anyway.
            ADD_FAILURE() << c.name;
        } catch (const PacketFormatError& e) {
            EXPECT_EQ(e.badJson(), c.json) << c.name << ": " << e.message().toStdString();
        }
    }
}

TEST(SocketErrorCode, UsesTheWindowsNumbers)
{
    EXPECT_EQ(SocketErrorCode(QAbstractSocket::ConnectionRefusedError), 10061);
    EXPECT_EQ(SocketErrorCode(QAbstractSocket::RemoteHostClosedError), 10053);
    EXPECT_EQ(SocketErrorCode(QAbstractSocket::NetworkError), 10054);
    EXPECT_EQ(SocketErrorCode(QAbstractSocket::SocketTimeoutError), 10060);
    EXPECT_EQ(SocketErrorCode(QAbstractSocket::HostNotFoundError), 11001);
}
