/*
 * Checks the pairing messages, the key and box helpers and the list summary as plain functions,
 * with no server or store. JSON text goes through PairingPayload, which returns a filled payload
 * or throws LinkingFormatError with a Spanish message that the tests compare in full. Bytes go
 * through linking_crypto for strict base64 and sealed boxes, and encodeListSummary turns lists
 * into padded JSON. The tests share no state, so they can run in any order.
 */
#include "test_main.h"

#include "linking/linking_payload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace lumivo;

namespace {

// Text that is not valid JSON gives an empty object here and no error, so a typing mistake in a
// literal shows up only as a refused message.
QJsonObject obj(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

// Qt Test calls the slot ending in _data first and then runs its namesake once per row; the names
// and types given to QFETCH must match the columns added there.
class TestLinkingPayload : public QObject {
    Q_OBJECT

private slots:
    void refusedMessages_data();
    void refusedMessages();
    void acceptedMessages_data();
    void acceptedMessages();
    void passwordKeepsItsSpaces();
    void controlCharactersInHeaders_data();
    void controlCharactersInHeaders();
    void strictBase64_data();
    void strictBase64();
    void sealedBoxRoundTrip();
    void tamperedBoxDoesNotOpen();
    void plaintextMustBeAnObject();
    void summaryPadding_data();
    void summaryPadding();
    void summaryOfExactly8192BytesIsKept();
    void summaryCutsNameAndHost();
};

// Each row pairs a message with the one error it must give. Where a row breaks more than one rule,
// it also fixes which check comes first.
void TestLinkingPayload::refusedMessages_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    const QString name81 = QString(81, u'n');
    QTest::newRow("no version") << QByteArray(R"({"kind":"m3u"})")
                                << "Versión de mensaje no soportada";
    QTest::newRow("version 3") << QByteArray(R"({"v":3})") << "Versión de mensaje no soportada";
    QTest::newRow("xtream without password")
        << QByteArray(R"({"v":1,"kind":"xtream","server":"http:\/\/a.example","username":"u"})")
        << "Datos Xtream incompletos";
    // A server with another scheme gets the same error as a missing field, not one of its own.
    QTest::newRow("xtream ftp server")
        << QByteArray(
               R"({"v":1,"kind":"xtream","server":"ftp:\/\/a.example","username":"u","password":"p"})")
        << "Datos Xtream incompletos";
    // The name is 85 characters with its blanks and 81 without them, so trimming does not bring it
    // within the limit.
    QTest::newRow("name of 81 after trimming")
        << QByteArray(R"({"v":1,"kind":"m3u","url":"http:\/\/a.example/l.m3u","name":"  )" +
                      name81.toUtf8() + R"(  "})")
        << "Campo demasiado largo";
    // This message has no url either, so the type of the name has to be checked before the address
    // is found missing.
    QTest::newRow("name not a text")
        << QByteArray(R"({"v":1,"kind":"m3u","name":5})") << "Campo con tipo inesperado";
    // Seven characters are too few; the other rows use the eight of "abcdefgh", which pass.
    QTest::newRow("ref of 7") << QByteArray(R"({"v":2,"ref":"abcdefg","op":"replace"})")
                              << "Referencia de lista no válida";
    // At nine characters the length is enough, so it is the dot that gets this one refused.
    QTest::newRow("ref with dot") << QByteArray(R"({"v":2,"ref":"abcdefg.h","op":"replace"})")
                                  << "Referencia de lista no válida";
    QTest::newRow("no ref") << QByteArray(R"({"v":2,"op":"replace"})")
                            << "Referencia de lista no válida";
    QTest::newRow("kind in capitals")
        << QByteArray(R"({"v":1,"kind":"M3U","url":"http:\/\/a.example/l.m3u"})")
        << "Tipo de lista desconocido";
    // The name is there so that the message does hold a change, and only the spelling of op can be
    // the reason for refusal.
    QTest::newRow("op in capitals")
        << QByteArray(R"({"v":2,"ref":"abcdefgh","op":"UPDATE","name":"x"})")
        << "Operación desconocida";
    // Version 2 has no default operation, while a version 1 message without op is read as an add.
    QTest::newRow("no op") << QByteArray(R"({"v":2,"ref":"abcdefgh"})") << "Operación desconocida";
    // A name made of blanks is empty once trimmed and counts as no change, which leaves this
    // update with nothing to do.
    QTest::newRow("update with blank name")
        << QByteArray(R"({"v":2,"ref":"abcdefgh","op":"update","name":"   "})")
        << "Modificación sin cambios";
    QTest::newRow("m3u ftp") << QByteArray(
                                    R"({"v":1,"kind":"m3u","url":"ftp:\/\/a.example/l.m3u"})")
                             << "Dirección de lista no válida";
    // In a full m3u message a bad guide shares the error of the list address; in an update, below,
    // it has its own.
    QTest::newRow("m3u bad guide")
        << QByteArray(
               R"({"v":1,"kind":"m3u","url":"http:\/\/a.example/l.m3u","epg_url":"file:\/\//x"})")
        << "Dirección de lista no válida";
    QTest::newRow("update file guide")
        << QByteArray(R"({"v":2,"ref":"abcdefgh","op":"update","epg_url":"file:\/\//etc/x"})")
        << "Dirección de guía no válida";
    // A password of the wrong type has its own error and not the general one that a wrong name
    // gets.
    QTest::newRow("password not a text")
        << QByteArray(R"({"v":2,"ref":"abcdefgh","op":"update","password":12})")
        << "Contraseña no válida";
    // One character over the limit: passwordKeepsItsSpaces shows that 256 are accepted.
    QTest::newRow("password of 257")
        << QByteArray(R"({"v":2,"ref":"abcdefgh","op":"update","password":")" +
                      QByteArray(257, 'p') + R"("})")
        << "Contraseña no válida";
}

void TestLinkingPayload::refusedMessages() {
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    // A row with broken JSON would become an empty object and be refused for its lack of a
    // version, which could hide the mistake in the row.
    QVERIFY(!o.isEmpty());
    try {
        (void)PairingPayload::parse(o);
        QFAIL("accepted");
    } catch (const LinkingFormatError& e) {
        // Comparing the whole text shows that the intended check refused the message and not an
        // earlier one.
        QCOMPARE(e.message(), error);
    }
}

void TestLinkingPayload::acceptedMessages_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("changes");
    // The name comes out trimmed, the summary shows the host without its port 8080, and the ref
    // sent along must not reach the payload.
    QTest::newRow("xtream add")
        << QByteArray(
               R"({"v":1,"kind":"xtream","name":" Casa ","server":"http:\/\/tv.example:8080","username":"ana","password":"pw","ref":"ignoredref"})")
        << "PairingOp.add"
        << "Xtream Codes · tv.example · usuario ana"
        << QStringList{"nombre «Casa»", "contraseña nueva"};
    // The ref mixes capitals, digits, an underscore and a hyphen, all of which are allowed. The
    // guide is only mentioned in the summary, while its host is named in the changes.
    QTest::newRow("m3u replace with guide")
        << QByteArray(
               R"({"v":2,"ref":"abc_DEF-12","op":"replace","kind":"m3u","url":"https:\/\/l.example/a.m3u","epg_url":"https:\/\/g.example/x.xml","user_agent":"VLC"})")
        << "PairingOp.replace"
        << "Lista M3U · l.example · con guía" << QStringList{"guía g.example", "User-Agent"};
    // The summary of an update is its changes joined by commas. The password is reported as new
    // without showing its value.
    QTest::newRow("update")
        << QByteArray(
               R"({"v":2,"ref":"abcdefgh","op":"update","name":"Nuevo","password":"x","epg_url":"http:\/\/g.example/e","user_agent":"A","referer":"http:\/\/r.example/"})")
        << "PairingOp.update"
        << "Cambios: nombre «Nuevo», contraseña nueva, guía g.example, User-Agent, Referer"
        << QStringList{"nombre «Nuevo»", "contraseña nueva", "guía g.example", "User-Agent",
                       "Referer"};
}

void TestLinkingPayload::acceptedMessages() {
    QFETCH(QByteArray, json);
    QFETCH(QString, op);
    QFETCH(QString, summary);
    QFETCH(QStringList, changes);
    const PairingPayload p = PairingPayload::parse(QJsonDocument::fromJson(json).object());
    QCOMPARE(pairingOpString(p.op), op);
    QCOMPARE(p.summary(), summary);
    QCOMPARE(p.changes(), changes);
    // An add has nothing to point at, so its ref is dropped even when sent; replace and update
    // must name the list they act on.
    if (p.op == PairingOp::add)
        QVERIFY(!p.ref);
    else
        QVERIFY(p.ref);
    // In an update kind is an empty string and not an unset optional, so code that chooses by kind
    // has to look at op first.
    if (p.op == PairingOp::update) {
        QCOMPARE(p.kind, QString());
        QVERIFY(!p.server && !p.username && !p.url);
    }
    // The two kinds fill separate sets of fields, and those of the other kind stay unset.
    if (p.kind == u"xtream")
        QVERIFY(!p.url && !p.epgUrl && !p.userAgent && !p.referer);
    if (p.kind == u"m3u")
        QVERIFY(!p.server && !p.username && !p.password);
}

void TestLinkingPayload::passwordKeepsItsSpaces() {
    // Three blanks and 253 letters make exactly 256 characters, the longest password taken.
    // Trimming it as the name is trimmed would change the credential and fail the comparison.
    const QString password = QStringLiteral("   ") + QString(253, u'p');
    QJsonObject o = obj(R"({"v":1,"kind":"xtream","server":"http:\/\/a.example","username":"u"})");
    o.insert(QStringLiteral("password"), password);
    QCOMPARE(PairingPayload::parse(o).password, std::optional<QString>(password));
}

void TestLinkingPayload::controlCharactersInHeaders_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    // A line break inside the value would end the header and begin another one in the HTTP
    // request.
    QTest::newRow("agent with CR LF")
        << "user_agent" << QStringLiteral("VLC\r\nX-Evil: 1") << false;
    QTest::newRow("agent with NUL") << "user_agent" << QStringLiteral("VLC") + QChar(0) << false;
    QTest::newRow("agent with DEL") << "user_agent" << QStringLiteral("V\u007fLC") << false;
    // U+0085 lies inside the C1 control range, U+0080 to U+009F, and the next row takes the last
    // character of that range.
    QTest::newRow("referer with C1") << "referer" << QStringLiteral("http://a\u0085b/") << false;
    QTest::newRow("referer with U+009F") << "referer" << QStringLiteral("http://a/\u009f") << false;
    // U+00A0 is the first character after the C1 range, so this row guards the upper edge of the
    // refusal as well as ordinary accents.
    QTest::newRow("agent with accents")
        << "user_agent" << QStringLiteral("Reproductor ñ \u00a0x") << true;
    // The rule covers only the fields that are sent as headers; a name may hold a tab.
    QTest::newRow("name with tab is no header") << "name" << QStringLiteral("a\tb") << true;
}

void TestLinkingPayload::controlCharactersInHeaders() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    // Both message forms can carry these fields, so each value is tried in a full m3u message and
    // in an update. Both bases are valid before the insert, which leaves the inserted value as the
    // only cause of a refusal.
    for (const char* base : {R"({"v":1,"kind":"m3u","url":"http:\/\/a.example/l.m3u"})",
                             R"({"v":2,"ref":"abcdefgh","op":"update","name":"n"})"}) {
        QJsonObject o = obj(base);
        o.insert(field, value);
        try {
            (void)PairingPayload::parse(o);
            QVERIFY(accepted);
        } catch (const LinkingFormatError& e) {
            QVERIFY2(!accepted, qPrintable(e.message()));
            QCOMPARE(e.message(), QStringLiteral("Campo con tipo inesperado"));
        }
    }
}

void TestLinkingPayload::strictBase64_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("padded") << "aGVsbG8=" << true;
    QTest::newRow("empty") << "" << true;
    // Seven characters are not a whole number of groups of four; the missing "=" is not filled in.
    QTest::newRow("missing padding") << "aGVsbG8" << false;
    // The length is right, but "-" and "_" belong to the URL form of base64, where the standard
    // one has "+" and "/".
    QTest::newRow("url alphabet") << "-_-_" << false;
    // QByteArray::fromBase64 skips characters outside the alphabet by default, so this row and the
    // next two fail if decoding relies on that default.
    QTest::newRow("blank inside") << "aGVs bG8=" << false;
    QTest::newRow("trailing newline") << "aGVsbG8=\n" << false;
    QTest::newRow("stray character") << "aGVsbG8*" << false;
    // Twelve characters are a valid length, yet nothing may follow the padding.
    QTest::newRow("data after padding") << "aGVsbG8=aGVs" << false;
}

void TestLinkingPayload::strictBase64() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto bytes = linking_crypto::decodeBase64Strict(text);
    QCOMPARE(bytes.has_value(), valid);
    // Encoding the bytes again must give the same text, so an accepted text has just one spelling.
    if (valid)
        QCOMPARE(linking_crypto::encodeBase64(*bytes), text);
}

void TestLinkingPayload::sealedBoxRoundTrip() {
    // The X25519 vector of RFC 7748 (Alice).
    const QByteArray sk =
        QByteArray::fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const QByteArray pk = linking_crypto::publicKeyOf(sk);
    QCOMPARE(pk.toHex(),
             QByteArray("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
    const QByteArray box = linking_crypto::seal("hola", pk);
    // A sealed box adds 48 bytes to its text: 32 for the ephemeral public key and 16 for the
    // authentication tag.
    QCOMPARE(box.size(), 4 + 48);
    QVERIFY(linking_crypto::seal("hola", pk) != box); // fresh ephemeral key each time
    QCOMPARE(linking_crypto::open(box, pk, sk), QByteArray("hola"));
}

void TestLinkingPayload::tamperedBoxDoesNotOpen() {
    // Any 32 bytes can serve as an X25519 secret key, so a repeated byte is enough here.
    const QByteArray sk(32, '\x22');
    const QByteArray pk = linking_crypto::publicKeyOf(sk);
    QByteArray box = linking_crypto::seal("contenido", pk);
    // The box has 9 + 48 = 57 bytes, so index 50 is within it. Flipping one bit must make the
    // whole box fail instead of giving altered text.
    box[50] = char(box[50] ^ 1);
    QVERIFY_THROWS_EXCEPTION(LinkingCryptoError, (void)linking_crypto::open(box, pk, sk));
    // One byte less than the 48 that a box of empty text takes, so there is nothing to open.
    QVERIFY_THROWS_EXCEPTION(LinkingCryptoError,
                             (void)linking_crypto::open(QByteArray(47, 'x'), pk, sk));
    const QByteArray other = linking_crypto::publicKeyOf(QByteArray(32, '\x33'));
    QVERIFY_THROWS_EXCEPTION(LinkingCryptoError,
                             (void)linking_crypto::open(linking_crypto::seal("x", other), pk, sk));
}

void TestLinkingPayload::plaintextMustBeAnObject() {
    // An array, a text that is no JSON and bytes that are no UTF-8 all end in the same exception
    // as a bad field, so a caller has one type to catch.
    for (const QByteArray& text : {QByteArray("[1]"), QByteArray("nope"), QByteArray("\xff\xfe")}) {
        QVERIFY_THROWS_EXCEPTION(LinkingFormatError, (void)PairingPayload::fromPlaintext(text));
    }
    QCOMPARE(
        PairingPayload::fromPlaintext(R"({"v":1,"kind":"m3u","url":"http:\/\/a.example/x"})").kind,
        QStringLiteral("m3u"));
}

void TestLinkingPayload::summaryPadding_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("truncated");
    QTest::newRow("none") << 0 << 4096 << false;
    QTest::newRow("three") << 3 << 4096 << false;
    // Sixty entries of some 103 bytes take about 6,200, which would fit in 8192, so it is the cap
    // of 50 lists that cuts here. The 50 left still exceed 4096 and are padded to the next size.
    QTest::newRow("sixty") << 60 << 8192 << true;
}

void TestLinkingPayload::summaryPadding() {
    QFETCH(int, count);
    QFETCH(int, size);
    QFETCH(bool, truncated);
    QList<DeviceListSummary> lists;
    // Each ref is three letters and 19 digits, 22 characters like those LinkingService makes. The
    // ñ takes two bytes, so sizes in bytes and in characters differ.
    for (int i = 0; i < count; ++i)
        lists.append({QStringLiteral("ref%1").arg(i, 19, 10, QLatin1Char('0')),
                      QStringLiteral("m3u"), QStringLiteral("Lista ñ %1").arg(i),
                      QStringLiteral("host%1.example").arg(i), i % 2 == 0});
    const QByteArray bytes = encodeListSummary(lists);
    QCOMPARE(bytes.size(), size);
    // The padding is white space, so trimming leaves just the JSON, and a reader can parse the
    // padded text as it is.
    const QByteArray text = bytes.trimmed();
    if (count == 0)
        QCOMPARE(text, QByteArray(R"({"v":2,"lists":[]})"));
    // Compared as text because the order of the members counts: QJsonObject sorts its keys, which
    // would put "epg" first and "lists" before "v".
    if (count == 3)
        QVERIFY(text.startsWith(
            R"({"v":2,"lists":[{"ref":"ref0000000000000000000","kind":"m3u","name":"Lista ñ 0","host":"host0.example","epg":true},)"));
    // The mark comes last and is left out when nothing was dropped; it is not written as false.
    QCOMPARE(text.endsWith(R"(,"truncated":true})"), truncated);
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    QVERIFY(o.value(QStringLiteral("lists")).toArray().size() <= 50);
    QVERIFY(text.size() <= 8192);
}

void TestLinkingPayload::summaryOfExactly8192BytesIsKept() {
    // Twenty full lists, the first one's ref stretched until the text is exactly 8192.
    QList<DeviceListSummary> lists;
    QByteArray bytes;
    // Names of 80 and hosts of 253 are the longest that survive the cut, so each entry takes 388
    // bytes and the whole text about 7,800.
    for (int i = 0; i < 20; ++i)
        lists.append({QStringLiteral("x"), QStringLiteral("m3u"), QString(80, u'n'),
                      QString(253, u'h'), true});
    const qsizetype used = encodeListSummary(lists).trimmed().size();
    // The filler below needs a positive length, so the twenty lists must leave some room.
    QVERIFY(used < 8192);
    lists[0].ref += QString(8192 - used, u'r');
    bytes = encodeListSummary(lists);
    QCOMPARE(bytes.size(), 8192);
    // Ending in the brace shows that a text which already fills the size gets no padding.
    QVERIFY(bytes.endsWith("}"));
    QVERIFY(!bytes.contains("truncated"));
    // One byte more drops the last list.
    lists[0].ref += u'r';
    bytes = encodeListSummary(lists);
    // Dropping a list frees 389 bytes, its own 388 and a comma, enough for the 17 of the mark.
    // Padding follows it again, hence contains and not endsWith.
    QVERIFY(bytes.contains(",\"truncated\":true}"));
    QCOMPARE(QJsonDocument::fromJson(bytes.trimmed())
                 .object()
                 .value(QStringLiteral("lists"))
                 .toArray()
                 .size(),
             19);
}

void TestLinkingPayload::summaryCutsNameAndHost() {
    // Both texts are over their limits. The cut counts characters, not bytes: 80 é are kept
    // although they take 160 bytes in UTF-8.
    const DeviceListSummary s{QStringLiteral("r"), QStringLiteral("xtream"), QString(90, u'é'),
                              QString(300, u'h'), true};
    const QJsonObject o = s.toJson();
    QCOMPARE(o.value(QStringLiteral("name")).toString(), QString(80, u'é'));
    QCOMPARE(o.value(QStringLiteral("host")).toString().size(), 253);
    QCOMPARE(o.value(QStringLiteral("epg")), QJsonValue(true));
}

// The include after this line brings in the moc output, which a class with Q_OBJECT needs when it
// is declared in a .cpp file.
LUMIVO_TEST_MAIN(TestLinkingPayload)
#include "tst_linking_payload.moc"
