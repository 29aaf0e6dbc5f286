// Feeds arbitrary bytes to the probe in chunks whose sizes come from the input, and the
// same bytes to the parameter-set parsers, which may only fail with their format error.
#include "media/ts_probe.h"

#include <cstddef>
#include <cstdint>

using lumivo::SpsFormatError;
using lumivo::TsProbe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // The first byte picks the chunk size, so packet splits and resynchronisation across
    // chunk ends get explored too.
    const size_t chunk = size_t(data[0]) * 7 + 1;
    const QByteArrayView body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    TsProbe probe;
    for (qsizetype at = 0; at < body.size(); at += qsizetype(chunk))
        probe.add(body.sliced(at, qMin(qsizetype(chunk), body.size() - at)));
    if (probe.bytesFed() != body.size())
        __builtin_trap();
    if (const auto v = probe.video()) {
        if (v->width <= 0 || v->height <= 0 || v->width > 16384 || v->height > 16384)
            __builtin_trap();
        (void)v->summary();
        (void)v->toJson();
    }
    (void)probe.audioCodecs();
    (void)probe.mediaSeconds();

    for (auto parse : {&TsProbe::parseH264Sps, &TsProbe::parseHevcSps}) {
        try {
            (void)parse(body);
        } catch (const SpsFormatError&) {
        }
    }
    return 0;
}
