/*
 * Checks how CredentialsUtils reads accounts whose user, password and server addresses may sit
 * under several alias keys, as text, numbers or lists. normalize fills the aliases with one
 * cleaned value, pickUser and pickPass choose a single value, collectServers gathers the
 * addresses, and formatLumivoMac turns an id into a MAC-like text. The tests are tables: each row
 * gives an input and the result it must produce, and a short function compares the two. Nothing is
 * shared between rows, so they can be run or extended on their own.
 */
#include "test_main.h"
#include "utils/credentials_utils.h"

using namespace lumivo;

class TestCredentialsUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void normalize_data();
    void normalize();
    void normalizeKeepsSourceAndOtherKeys();
    void pick_data();
    void pick();
    void collectServers_data();
    void collectServers();
    void formatLumivoMac_data();
    void formatLumivoMac();
};

namespace {
const QStringList kUser = CredentialsUtils::kUserKeys;
const QStringList kPass = CredentialsUtils::kPassKeys;
} // namespace

// A row lists only the keys it is about, so other keys that normalize adds do not make it fail.
void TestCredentialsUtils::normalize_data() {
    QTest::addColumn<QVariantMap>("input");
    // Only the keys named here are compared; an invalid QVariant means "absent".
    QTest::addColumn<QVariantMap>("expected");

    const QVariant absent;
    // One user alias fills all four user keys and one password alias all four password keys,
    // trimmed on the way.
    QTest::newRow("username and password only")
        << QVariantMap{{"username", " bob "}, {"password", " s3cret "}}
        << QVariantMap{{"iptv_user", "bob"},   {"user", "bob"},         {"username", "bob"},
                       {"dns_user", "bob"},    {"iptv_pass", "s3cret"}, {"pass", "s3cret"},
                       {"password", "s3cret"}, {"dns_pass", "s3cret"}};
    // With no usable user, the blank aliases are removed instead of being left empty, so a lookup
    // cannot mistake them for a name.
    QTest::newRow("blank user aliases are removed")
        << QVariantMap{{"user", "  "}, {"username", ""}, {"dns_user", QVariant()}, {"pass", "p"}}
        << QVariantMap{{"iptv_user", absent}, {"user", absent},   {"username", absent},
                       {"dns_user", absent},  {"iptv_pass", "p"}, {"dns_pass", "p"}};
    // The winner also overwrites the alias that lost: "user" changes from "second" to "first".
    QTest::newRow("iptv_user wins over user")
        << QVariantMap{{"user", "second"}, {"iptv_user", "first"}}
        << QVariantMap{{"user", "first"}, {"dns_user", "first"}};
    // A password stored as the number 1234 must come out as text under every alias.
    QTest::newRow("numeric password becomes text")
        << QVariantMap{{"dns_pass", 1234}} << QVariantMap{{"iptv_pass", "1234"}, {"pass", "1234"}};
    // "dns" and "dns_url" are both blank, so the address comes from the list. Only "dns" is filled
    // from it; "dns_url" stays empty. "original_dns" then copies "dns", and the joined list holds
    // the address once.
    QTest::newRow("dns from the only xtream url")
        << QVariantMap{{"dns", " "},
                       {"dns_url", ""},
                       {"xtream_urls", QVariantList{"http://a.tv:8080"}}}
        << QVariantMap{{"dns", "http://a.tv:8080"},
                       {"dns_url", ""},
                       {"original_dns", "http://a.tv:8080"},
                       {"original_dns_list", "http://a.tv:8080"},
                       {"xtream_urls", QStringList{"http://a.tv:8080"}},
                       {"host_urls", QStringList{}}};
    QTest::newRow("dns falls back to dns_url, then host")
        << QVariantMap{{"dns_url", " http://u.tv "}, {"host_urls", QStringList{"http://h.tv"}}}
        << QVariantMap{{"dns", "http://u.tv"},
                       {"dns_url", "http://u.tv"},
                       {"original_dns_list", "http://u.tv,http://h.tv"}};
    // The blank and "null" entries are dropped first, so the fallback takes the first real host
    // and not the first element.
    QTest::newRow("dns from host when nothing else")
        << QVariantMap{{"host_urls", QVariantList{"", "null", "http://h.tv"}}}
        << QVariantMap{{"dns", "http://h.tv"}, {"host_urls", QStringList{"http://h.tv"}}};
    // Server keys always exist afterwards, as empty text or empty lists, while user and password
    // keys are left out.
    QTest::newRow("nothing at all") << QVariantMap{}
                                    << QVariantMap{{"dns", ""},
                                                   {"dns_url", ""},
                                                   {"original_dns", ""},
                                                   {"original_dns_list", ""},
                                                   {"xtream_urls", QStringList{}},
                                                   {"host_urls", QStringList{}},
                                                   {"user", absent},
                                                   {"pass", absent}};
    // The whole text becomes a single list element, and "dns" takes it over with its comma.
    // Splitting is left to collectServers.
    QTest::newRow("single text becomes a list, comma text is not split")
        << QVariantMap{{"xtream_urls", " http://a.tv,http://b.tv "}}
        << QVariantMap{{"xtream_urls", QStringList{"http://a.tv,http://b.tv"}},
                       {"dns", "http://a.tv,http://b.tv"}};
    // The words for "nothing" are matched without regard to case, so "NULL" counts as null.
    QTest::newRow("null and [] texts become empty lists")
        << QVariantMap{{"xtream_urls", "NULL"}, {"host_urls", "[]"}}
        << QVariantMap{{"xtream_urls", QStringList{}}, {"host_urls", QStringList{}}};
    QTest::newRow("list elements trimmed, blanks and markers dropped")
        << QVariantMap{{"xtream_urls",
                        QVariantList{" http://a.tv ", "Null", "[]", "  ", QVariant()}}}
        << QVariantMap{{"xtream_urls", QStringList{"http://a.tv"}}};
    QTest::newRow("existing original_dns stays")
        << QVariantMap{{"dns", "http://new.tv"}, {"original_dns", "http://old.tv"}}
        << QVariantMap{{"dns", "http://new.tv"},
                       {"original_dns", "http://old.tv"},
                       {"original_dns_list", "http://old.tv,http://new.tv"}};
    QTest::newRow("blank original_dns is replaced")
        << QVariantMap{{"dns", "http://new.tv"}, {"original_dns", "  "}}
        << QVariantMap{{"original_dns", "http://new.tv"}};
    // Here the key's presence decides, not its content: an empty list text is kept, whereas a
    // blank "original_dns" is replaced as in the row above.
    QTest::newRow("existing empty original_dns_list stays")
        << QVariantMap{{"dns", "http://a.tv"}, {"original_dns_list", ""}}
        << QVariantMap{{"original_dns_list", ""}};
    QTest::newRow("existing original_dns_list becomes its text")
        << QVariantMap{{"dns", "http://a.tv"}, {"original_dns_list", 42}}
        << QVariantMap{{"original_dns_list", "42"}};
    QTest::newRow("joined list drops duplicates in order")
        << QVariantMap{{"dns", "http://a.tv"},
                       {"dns_url", "http://b.tv"},
                       {"xtream_urls", QStringList{"http://a.tv", "http://c.tv"}},
                       {"host_urls", QStringList{"http://b.tv", "http://d.tv"}}}
        << QVariantMap{{"original_dns_list", "http://a.tv,http://b.tv,http://c.tv,http://d.tv"}};
}

void TestCredentialsUtils::normalize() {
    QFETCH(QVariantMap, input);
    QFETCH(QVariantMap, expected);
    const QVariantMap out = CredentialsUtils::normalize(input);
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QString& key = it.key();
        // An empty value is not enough here; the key itself must be gone.
        if (!it.value().isValid()) {
            QVERIFY2(!out.contains(key), qPrintable(key + " should be absent"));
            continue;
        }
        QVERIFY2(out.contains(key), qPrintable(key + " missing"));
        // Lists are compared as lists because a QStringList with several elements converts to an
        // empty text. Everything else is compared as text, so the number 42 and "42" count as
        // equal.
        if (it.value().typeId() == QMetaType::QStringList)
            QCOMPARE(out.value(key).toStringList(), it.value().toStringList());
        else
            QCOMPARE(out.value(key).toString(), it.value().toString());
    }
}

void TestCredentialsUtils::normalizeKeepsSourceAndOtherKeys() {
    // "token" and "pin" are not credential aliases, so they must pass through unchanged.
    const QVariantMap source{{"username", " bob "}, {"token", "t0k"}, {"pin", "1234"}};
    const QVariantMap copy = source;
    const QVariantMap out = CredentialsUtils::normalize(source);
    // normalize works on a copy; the caller's map must keep " bob " with its spaces.
    QCOMPARE(source, copy);
    QCOMPARE(out.value("token").toString(), "t0k");
    QCOMPARE(out.value("pin").toString(), "1234");
    // Normalising twice changes nothing more.
    QCOMPARE(CredentialsUtils::normalize(out), out);
}

void TestCredentialsUtils::pick_data() {
    QTest::addColumn<QVariantMap>("account");
    QTest::addColumn<QVariant>("user"); // invalid: none
    QTest::addColumn<QVariant>("pass");
    // The iptv_ keys come first for both values, so "b" and "y" are ignored.
    QTest::newRow("canonical keys win")
        << QVariantMap{{"iptv_user", "a"}, {"user", "b"}, {"iptv_pass", "x"}, {"password", "y"}}
        << QVariant("a") << QVariant("x");
    // A blank alias does not end the search: " " is skipped and " d " is found and trimmed to "d".
    QTest::newRow("later alias when earlier blank")
        << QVariantMap{{"iptv_user", " "}, {"dns_user", " d "}, {"pass", ""}, {"dns_pass", "z"}}
        << QVariant("d") << QVariant("z");
    QTest::newRow("numeric password") << QVariantMap{{"username", "u"}, {"password", 98765}}
                                      << QVariant("u") << QVariant("98765");
    // A null and a text of spaces both count as missing, which gives no value instead of an empty
    // one.
    QTest::newRow("none") << QVariantMap{{"user", QVariant()}, {"pass", "   "}} << QVariant()
                          << QVariant();
}

void TestCredentialsUtils::pick() {
    QFETCH(QVariantMap, account);
    QFETCH(QVariant, user);
    QFETCH(QVariant, pass);
    const auto u = CredentialsUtils::pickUser(account);
    const auto p = CredentialsUtils::pickPass(account);
    // Presence is compared before content, so the dereferences below run only on a value that
    // exists.
    QCOMPARE(u.has_value(), user.isValid());
    QCOMPARE(p.has_value(), pass.isValid());
    if (u)
        QCOMPARE(*u, user.toString());
    if (p)
        QCOMPARE(*p, pass.toString());
}

void TestCredentialsUtils::collectServers_data() {
    QTest::addColumn<QVariantMap>("account");
    QTest::addColumn<QStringList>("expected");
    // "dns" gives a, the comma text adds b without its leading space, and the list adds only c.
    QTest::newRow("each once in order of first appearance")
        << QVariantMap{{"dns", "http://a.tv"},
                       {"original_dns_list", "http://a.tv, http://b.tv"},
                       {"xtream_urls", QStringList{"http://b.tv", "http://c.tv", "http://a.tv"}}}
        << QStringList{"http://a.tv", "http://b.tv", "http://c.tv"};
    // QVariantMap sorts its keys, so the order written here has no effect; d, u, o, l, h, x comes
    // from collectServers itself. Hosts precede xtream addresses here, the reverse of the joined
    // list that normalize builds.
    QTest::newRow("fixed feeding order") << QVariantMap{{"xtream_urls", QStringList{"x"}},
                                                        {"host_urls", QStringList{"h"}},
                                                        {"original_dns_list", "l"},
                                                        {"original_dns", "o"},
                                                        {"dns_url", "u"},
                                                        {"dns", "d"}}
                                         << QStringList{"d", "u", "o", "l", "h", "x"};
    // Splitting gives five pieces, "a", "", " ", "b" and "", of which two remain.
    QTest::newRow("blank pieces between commas")
        << QVariantMap{{"original_dns_list", "a,, ,b,"}} << QStringList{"a", "b"};
    // Each list element is split as well, so an address that normalize kept as one comma text
    // still becomes separate servers.
    QTest::newRow("comma text in a list is split")
        << QVariantMap{{"xtream_urls", QVariantList{"a,b", "c"}}} << QStringList{"a", "b", "c"};
    QTest::newRow("single text for a list key")
        << QVariantMap{{"host_urls", "h1,h2"}} << QStringList{"h1", "h2"};
    QTest::newRow("markers and missing values skipped") << QVariantMap{{"dns", "null"},
                                                                       {"dns_url", "[]"},
                                                                       {"original_dns", QVariant()},
                                                                       {"host_urls", QStringList{}}}
                                                        << QStringList{};
}

void TestCredentialsUtils::collectServers() {
    QFETCH(QVariantMap, account);
    QFETCH(QStringList, expected);
    QCOMPARE(CredentialsUtils::collectServers(account), expected);
}

void TestCredentialsUtils::formatLumivoMac_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");
    // The first twelve hex digits, 0a1b2c3d4e5f, are upper-cased and joined in pairs; the rest of
    // the id is ignored.
    QTest::newRow("device id") << "0a1b2c3d-4e5f-6789-abcd-ef0123456789"
                               << "0A:1B:2C:3D:4E:5F";
    QTest::newRow("exactly 12") << "aabbccddeeff"
                                << "AA:BB:CC:DD:EE:FF";
    // Dropping "zz" and the dashes leaves fourteen digits, so the final "cd" falls away.
    QTest::newRow("non-hex dropped") << "zz-01-23-45-67-89-ab-cd"
                                     << "01:23:45:67:89:AB";
    // Without the dashes only eleven hex digits remain, one too few for six pairs, so the id comes
    // back as it was, dashes and lower case included.
    QTest::newRow("11 digits unchanged") << "abc-def-01234"
                                         << "abc-def-01234";
    QTest::newRow("empty") << ""
                           << "";
}

void TestCredentialsUtils::formatLumivoMac() {
    QFETCH(QString, id);
    QFETCH(QString, expected);
    QCOMPARE(CredentialsUtils::formatLumivoMac(id), expected);
}

LUMIVO_TEST_MAIN(TestCredentialsUtils)
#include "tst_credentials_utils.moc"
