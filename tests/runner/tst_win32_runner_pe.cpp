/*
 * Parses a PE image held in memory and decodes two kinds of its resources, icon groups and the
 * version block. PeResources::read goes through the headers, the section table and the three
 * resource levels once and stores the leaves' bytes under a combined type and id key; find looks
 * them up there, and iconGroup and version work on what it returns. Reads go through a Reader
 * whose flag stays cleared after the first failure, so a run of reads can be tested once at its
 * end.
 */
#include "tst_win32_runner_pe.h"

#include <QImage>
#include <QtEndian>

namespace {

// Bounded little-endian reads: out of range reads as 0 and clears `ok`.
struct Reader {
    // A reference, so the byte array must outlive the reader.
    const QByteArray& bytes;
    bool ok = true;

    template <typename T> T at(qint64 offset) {
        if (offset < 0 || offset + qint64(sizeof(T)) > bytes.size()) {
            ok = false;
            return T{};
        }
        return qFromLittleEndian<T>(bytes.constData() + offset);
    }
    QByteArray slice(qint64 offset, qint64 length) {
        if (offset < 0 || length < 0 || offset + length > bytes.size()) {
            ok = false;
            return {};
        }
        return bytes.mid(offset, length);
    }
};

struct Section {
    quint32 virtualAddress;
    quint32 virtualSize;
    quint32 rawOffset;
    quint32 rawSize;
};

// Maps an address of the loaded image to a file position: with a section at address 0x3000 and raw
// offset 0x1200, 0x3010 gives 0x1210.
std::optional<qint64> fileOffset(const QList<Section>& sections, quint32 rva) {
    for (const Section& s : sections)
        if (rva >= s.virtualAddress && rva < s.virtualAddress + qMax(s.virtualSize, s.rawSize))
            return qint64(s.rawOffset) + (rva - s.virtualAddress);
    return std::nullopt;
}

// Leaves `end` just past the terminator. A read beyond the data yields 0 and so ends the text too,
// with the flag cleared.
QString utf16At(Reader& r, qint64 offset, qint64* end) {
    QString text;
    while (r.ok) {
        const quint16 unit = r.at<quint16>(offset);
        offset += 2;
        if (unit == 0)
            break;
        text += QChar(unit);
    }
    *end = offset;
    return text;
}

qint64 align4(qint64 offset) {
    return (offset + 3) & ~qint64(3);
}

// One node of the version tree and its children; strings go to `strings`.
void readVersionNode(Reader& r, qint64 offset, int depth, QByteArray* rootValue,
                     QMap<QString, QString>* strings) {
    const quint16 length = r.at<quint16>(offset);
    const quint16 valueLength = r.at<quint16>(offset + 2);
    const quint16 type = r.at<quint16>(offset + 4);
    if (!r.ok || length < 6 || depth > 4)
        return;
    const qint64 end = offset + length;
    qint64 cursor = 0;
    const QString key = utf16At(r, offset + 6, &cursor);
    cursor = align4(cursor);
    if (type == 1) { // text, length in UTF-16 units including the terminator
        qint64 unused = 0;
        // Nodes that merely group children have no value and add no entry. A key met again
        // replaces the earlier value.
        if (valueLength > 0)
            strings->insert(key, utf16At(r, cursor, &unused));
        cursor += qint64(valueLength) * 2;
    } else {
        if (depth == 0)
            *rootValue = r.slice(cursor, valueLength);
        cursor += valueLength;
    }
    // A child's length leaves out the padding after it: 30 bytes at 40 end at 70, and the next
    // child starts at 72. A zero length would keep the cursor in place for ever, hence the break.
    for (cursor = align4(cursor); r.ok && cursor + 6 <= end;) {
        const quint16 childLength = r.at<quint16>(cursor);
        if (childLength == 0)
            break;
        readVersionNode(r, cursor, depth + 1, rootValue, strings);
        cursor = align4(cursor + childLength);
    }
}

} // namespace

std::optional<PeResources> PeResources::read(const QByteArray& image) {
    Reader r{image};
    if (r.slice(0, 2) != "MZ")
        return std::nullopt;
    const qint64 pe = r.at<quint32>(0x3C);
    if (r.slice(pe, 4) != QByteArray("PE\0\0", 4))
        return std::nullopt;
    const quint16 sectionCount = r.at<quint16>(pe + 6);
    const quint16 optionalSize = r.at<quint16>(pe + 20);
    const qint64 optional = pe + 24;
    const quint16 magic = r.at<quint16>(optional);
    // PE32+ (0x20B) has wider fields before the data directories than PE32, so they start later.
    const qint64 directories = optional + (magic == 0x20B ? 112 : 96);
    const quint32 resourceRva = r.at<quint32>(directories + 2 * 8);
    QList<Section> sections;
    for (int i = 0; i < sectionCount; ++i) {
        const qint64 h = optional + optionalSize + qint64(i) * 40;
        sections << Section{r.at<quint32>(h + 12), r.at<quint32>(h + 8), r.at<quint32>(h + 20),
                            r.at<quint32>(h + 16)};
    }
    const std::optional<qint64> root = fileOffset(sections, resourceRva);
    if (!r.ok || !root)
        return std::nullopt;

    // Three levels: type, id, language. Subdirectory offsets are from the root.
    const auto entries = [&r, &root](quint32 directory) {
        // The header's last two words count the named and the numbered entries; pairs of eight
        // bytes follow it at 16.
        QList<std::pair<quint32, quint32>> out;
        const qint64 at = *root + directory;
        const int count = r.at<quint16>(at + 12) + r.at<quint16>(at + 14);
        for (int i = 0; i < count && r.ok; ++i)
            out.append({r.at<quint32>(at + 16 + i * 8), r.at<quint32>(at + 20 + i * 8)});
        return out;
    };
    PeResources resources;
    // In an entry's second word this bit marks a subdirectory, in its first word a name instead of
    // a number.
    constexpr quint32 kSubdirectory = 0x80000000u;
    for (const auto& [type, types] : entries(0)) {
        if (!(types & kSubdirectory))
            return std::nullopt;
        for (const auto& [id, ids] : entries(types & ~kSubdirectory)) {
            if (!(ids & kSubdirectory))
                return std::nullopt;
            for (const auto& [language, leaf] : entries(ids & ~kSubdirectory)) {
                Q_UNUSED(language);
                const std::optional<qint64> data =
                    fileOffset(sections, r.at<quint32>(*root + leaf));
                if (!data || (type & kSubdirectory) || (id & kSubdirectory))
                    continue; // named resources are not ours
                // Type 14 with id 1 becomes key 0xE0001. Languages of one id share the key, so the
                // last one read stays.
                resources.m_data.insert(type << 16 | id,
                                        r.slice(*data, r.at<quint32>(*root + leaf + 4)));
            }
        }
    }
    if (!r.ok)
        return std::nullopt;
    return resources;
}

QByteArray PeResources::find(quint16 type, quint16 id) const {
    return m_data.value(quint32(type) << 16 | id);
}

// Entries of 14 bytes follow a 6-byte header and end with the icon's id, so the second id is read
// at 6 + 14 + 12 = 32. A missing group reads as count 0 and gives an empty list.
QList<PeResources::IconImage> PeResources::iconGroup(quint16 id) const {
    QList<IconImage> images;
    const QByteArray group = find(kGroupIcon, id);
    Reader r{group};
    const quint16 count = r.at<quint16>(4);
    for (int i = 0; i < count && r.ok; ++i) {
        const QByteArray data = find(kIcon, r.at<quint16>(6 + i * 14 + 12));
        if (data.startsWith("\x89PNG")) {
            const QImage png = QImage::fromData(data, "PNG");
            images << IconImage{png.size(), png.hasAlphaChannel() ? 32 : png.depth()};
            continue;
        }
        Reader dib{data};
        // BITMAPINFOHEADER: the height counts the colour bitmap and its mask.
        images << IconImage{QSize(dib.at<qint32>(4), dib.at<qint32>(8) / 2), dib.at<quint16>(14)};
    }
    return images;
}

std::optional<PeResources::Version> PeResources::version() const {
    const QByteArray data = find(kVersion, 1);
    Reader r{data};
    QByteArray fixed;
    Version version;
    readVersionNode(r, 0, 0, &fixed, &version.strings);
    Reader f{fixed};
    // The flag is tested after the read because only a read can clear it; an empty fixed block
    // fails here.
    if (!r.ok || f.at<quint32>(0) != 0xFEEF04BDu || !f.ok)
        return std::nullopt;
    const auto dotted = [&f](qint64 at) {
        const quint32 high = f.at<quint32>(at);
        const quint32 low = f.at<quint32>(at + 4);
        return QStringLiteral("%1.%2.%3.%4")
            .arg(high >> 16)
            .arg(high & 0xFFFF)
            .arg(low >> 16)
            .arg(low & 0xFFFF);
    };
    version.fileVersion = dotted(8);
    version.productVersion = dotted(16);
    return version;
}
