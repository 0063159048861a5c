/*
 * Turns the packets of a telemetry track, plus the samples the muxer inserted, into one JSON text
 * and writes it to disk in a single call. Each packet becomes a json-c object that is serialised
 * to a string, while the surrounding document is joined by hand. Both sample lists derive their
 * milliseconds from pts with the same helper, so the times follow the same rounding.
 */
#include "tools/samplegen/manifest.h"

#include <cstdio>
#include <memory>

#include <json-c/json.h>

namespace zavix::samplegen {
namespace {

struct JsonDeleter {
    void operator()(json_object* o) const { json_object_put(o); }
};
using JsonPtr = std::unique_ptr<json_object, JsonDeleter>;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Whole milliseconds of a stamp, truncated, in exact integer arithmetic.
long long millisOf(std::int64_t pts, int den) {
    // Splitting off whole seconds first keeps pts * 1000 from overflowing. With den 90000, pts
    // 135045 gives 1 * 1000 + 45045 * 1000 / 90000 = 1500. den must not be zero.
    return static_cast<long long>((pts / den) * 1000 + (pts % den) * 1000 / den);
}

// The caller receives a new reference and must hand it on or release it. A real keeps its own
// text, which json-c prints verbatim instead of formatting the double again.
json_object* fieldValue(const Field& f) {
    if (const auto* i = std::get_if<std::int64_t>(&f.value)) return json_object_new_int64(*i);
    if (const auto* r = std::get_if<RealText>(&f.value)) return json_object_new_double_s(r->value, r->text.c_str());
    const auto& s = std::get<std::string>(f.value);
    // Passing the length keeps strings with embedded NUL bytes whole.
    return json_object_new_string_len(s.data(), static_cast<int>(s.size()));
}

std::string sampleJson(const TelemetryPacket& p, int den) {
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "pts", json_object_new_int64(p.pts));
    json_object_object_add(o.get(), "ms", json_object_new_int64(millisOf(p.pts, den)));
    json_object_object_add(o.get(), "size", json_object_new_int64(static_cast<std::int64_t>(p.data.size())));
    json_object_object_add(o.get(), "kind", json_object_new_string(p.kind.c_str()));
    // Needs no JsonPtr, because adding it to o below passes ownership to o.
    json_object* fields = json_object_new_object();
    for (const Field& f : p.fields) json_object_object_add(fields, f.key.c_str(), fieldValue(f));
    json_object_object_add(o.get(), "fields", fields);
    // The returned text belongs to o, so it is copied into the std::string result before o is
    // released.
    return json_object_to_json_string_ext(o.get(), JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
}

}  // namespace

bool writeManifest(const std::string& path, Family family, int timebaseDen, const std::vector<TelemetryPacket>& packets,
                   const Mp4Result& written, std::string& error) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        error = "cannot write the manifest " + path;
        return false;
    }
    // One sample per line keeps large manifests readable and diffable.
    std::string text = "{\"timebase\":" + std::to_string(timebaseDen) + ",\"family\":\"" + familyName(family) +
                       "\",\"stream_index\":" + std::to_string(written.mainStreamIndex);
    // A negative index means there is no decoy stream, and the key is then left out altogether.
    if (written.decoyStreamIndex >= 0) text += ",\"decoy_stream_index\":" + std::to_string(written.decoyStreamIndex);
    text += ",\"samples\":[";
    for (std::size_t i = 0; i < packets.size(); ++i) {
        text += i ? ",\n" : "\n";
        text += sampleJson(packets[i], timebaseDen);
    }
    text += "\n],\"muxer_inserted\":[";
    for (std::size_t i = 0; i < written.inserted.size(); ++i) {
        const InsertedSample& s = written.inserted[i];
        if (i) text += ",";
        text += "{\"pts\":" + std::to_string(s.pts) + ",\"ms\":" + std::to_string(millisOf(s.pts, timebaseDen)) +
                ",\"size\":" + std::to_string(s.size) + "}";
    }
    text += "]}\n";
    // Buffered data may fail to reach the disk only at fclose, so its result counts too. release()
    // stops the deleter from closing the file a second time; after a short fwrite it is not
    // reached and the deleter does the closing.
    if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size() || std::fclose(f.release()) != 0) {
        error = "cannot write the manifest " + path;
        return false;
    }
    return true;
}

}  // namespace zavix::samplegen
