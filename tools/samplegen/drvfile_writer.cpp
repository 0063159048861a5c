/*
 * Turns a job into the bytes of one record file and, if asked, a JSON manifest that describes
 * them. The work runs in stages over shared local state: records are dealt out to sections, times
 * are laid along them, the options are checked against the resulting counts, the records are
 * encoded, and the whole file is assembled in memory before anything is opened. A refused option
 * therefore touches no file and leaves its reason in error. Section offsets are reckoned before
 * the index that quotes them is written, and the manifest reuses the same section list and record
 * bytes.
 */
#include "tools/samplegen/drvfile_writer.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

#include "tools/samplegen/byte_block.h"
#include "tools/samplegen/drive.h"
#include "tools/samplegen/telemetry.h"

namespace zavix::samplegen {
namespace {

constexpr std::size_t kNameBlockSize = 58;
constexpr std::size_t kNameHeaderSize = 22;
constexpr std::size_t kFileHeaderSize = 583;
constexpr std::size_t kTableHeadSize = 72;
constexpr std::size_t kIndexEntrySize = 11;
constexpr std::size_t kSectionHeaderSize = 87;
constexpr std::uint32_t kSectionSignature = 0x52430030;
constexpr std::uint32_t kSectionSignatureAlt = 0x52430300;
constexpr std::uint32_t kIndexMarker = 0x52430031;  // anything but the single-section signature
constexpr std::int64_t kDay = 86400;

// unique_ptr skips its deleter for a null pointer, so a failed fopen does not reach fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads t as UTC whatever the zone of the machine, so a caller that wants device-local fields has
// to add the offset first.
std::tm brokenDown(std::int64_t t) {
    const auto tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    return tm;
}

std::string localText(std::int64_t utc, std::int64_t tzMinutes) {
    const std::tm tm = brokenDown(utc + tzMinutes * 60);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

bool has(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Filled in stages: first and count when the records are split, offset (and, in the binary layout,
// signature and valid) during layout, indexEntry and pointsTo while the index is written. The
// name-block layout uses it too, with a single section.
struct SectionInfo {
    std::size_t first = 0, count = 0;  // records
    std::int64_t offset = 0;           // of the section header
    std::int64_t indexEntry = -1;      // offset of its index entry, or -1
    std::int64_t pointsTo = 0;         // what the index entry says
    std::uint32_t signature = kSectionSignature;
    bool valid = true;
};

}  // namespace

bool writeDrvFile(const DrvFileJob& job, std::string& error) {
    // Compact records exist only in binary files with the VIGL signature. The same flag later
    // picks the encoder here and the decoder for the manifest, so the two agree on the record
    // form.
    const bool compact = job.compact();
    const std::size_t recordSize = compact ? kCompactRecordSize : kDrvRecordSize;
    const int sectionCount = job.nameBlock ? 1 : std::max(1, job.sections);
    const std::int64_t tz = job.script.tzOffset;
    const std::string deviceId = !job.deviceId.empty()              ? job.deviceId
                                 : job.signature == kDrvFileVigl ? "VIGL40"
                                 : job.signature == kDrvFileTrax ? "TRAX-F1"
                                                                 : "KTL-R2";

    // How many records, and which section holds which.
    const std::size_t total = job.explicitRecords
                                  ? job.explicitRecords->size()
                                  : static_cast<std::size_t>(job.recordsPerSection) * static_cast<std::size_t>(sectionCount);
    std::vector<SectionInfo> sections(static_cast<std::size_t>(sectionCount));
    // Sections fill in order and the last one takes whatever remains. With 40 records per section
    // and three sections, 100 explicit records give 40, 40 and 20, 50 give 40, 10 and 0, and 130
    // give 40, 40 and 50.
    for (std::size_t s = 0, next = 0; s < sections.size(); ++s) {
        const bool last = s + 1 == sections.size();
        sections[s].first = next;
        sections[s].count = last ? total - next : std::min(total - next, static_cast<std::size_t>(job.recordsPerSection));
        next += sections[s].count;
    }

    // Device times: one record a second unless told otherwise.
    std::int64_t first = job.startTime;
    const std::int64_t localStart = first + tz * 60;
    // Floors to the start of the device-local day. The second modulo keeps the remainder positive
    // when localStart is negative. For start 1714552200 and an offset of 540 minutes, localStart
    // is 1714584600, the remainder is 63000 (17:30), and the day starts at 1714521600.
    const std::int64_t localDay = localStart - ((localStart % kDay) + kDay) % kDay;
    // Starts at 23:59:40 local, so at one record a second record 20 is the first of the new day. A
    // startLocal given as well wins, since it is applied afterwards.
    if (job.midnight) first = localDay + kDay - 20 - tz * 60;
    if (job.startLocal) first = localDay + *job.startLocal - tz * 60;
    std::vector<std::int64_t> times(total);
    for (std::size_t k = 0; k < total; ++k) {
        if (k == 0) {
            times[k] = first;
            continue;
        }
        // Later rules override earlier ones: the default second, then the section gap at the first
        // record of a section, then an explicit gap for this very record. Record 0 has no
        // predecessor and takes the start time unchanged.
        std::int64_t delta = 1;
        for (const SectionInfo& s : sections) {
            if (s.first == k && s.count) delta = job.sectionGap;
        }
        for (const auto& [at, seconds] : job.gapAt) {
            if (static_cast<std::size_t>(at) == k) delta = seconds;
        }
        times[k] = times[k - 1] + delta;
    }
    // The times are stored as unsigned 32-bit seconds, so a gap that pushes a later record out of
    // range, or a negative gap that takes it to zero or below, is refused here and not wrapped.
    for (std::size_t k = 0; k < total; ++k) {
        if (times[k] <= 0 || times[k] > 0xFFFFFFFFll) {
            error = "record " + std::to_string(k) + " would have the time " + std::to_string(times[k]) +
                    ", outside the record's 32-bit seconds";
            return false;
        }
    }
    // Shared check for the options that name a record. A negative index is refused before the cast
    // to size_t, and a file with no records refuses every index.
    auto checkIndex = [&](std::int64_t k, const char* option) {
        if (k >= 0 && static_cast<std::size_t>(k) < total) return true;
        error = std::string(option) + " " + std::to_string(k) + ": the file has " + std::to_string(total) +
                " records (0-based)";
        return false;
    };
    for (const auto& g : job.gapAt) {
        if (!checkIndex(g.first, "--gap-at")) return false;
    }
    for (const auto& e : job.eventAt) {
        if (!checkIndex(e.first, "--event-at")) return false;
    }
    for (std::int64_t k : job.badSizeAt) {
        if (!checkIndex(k, "--bad-size-at")) return false;
    }
    for (int s : job.invalidSections) {
        if (s < 0 || s >= sectionCount) {
            error = "--invalid-section " + std::to_string(s) + ": the file has " + std::to_string(sectionCount) + " sections";
            return false;
        }
    }
    // Several sections force an index, while a single one has it only on request. The name-block
    // layout has none, so an index-past-end option is refused there.
    const bool indexed = !job.nameBlock && (sectionCount > 1 || job.index);
    for (int s : job.indexPastEnd) {
        if (!indexed || s < 0 || s >= sectionCount) {
            error = "--index-past-end " + std::to_string(s) + ": no such index entry";
            return false;
        }
    }

    // The records.
    const Drive drive(job.seed, static_cast<double>(total) + 2);
    DrvScript script = job.script;
    script.quiet = true;
    std::vector<std::vector<std::uint8_t>> records(total);
    for (std::size_t k = 0; k < total; ++k) {
        if (job.explicitRecords) {
            records[k] = (*job.explicitRecords)[k];
            // Explicit records go in byte for byte, so events and bad sizes do not alter them. The
            // binary layout reckons offsets from recordSize, so each explicit record has to be
            // that long for those offsets to hold.
            continue;
        }
        // The place in the drive comes from the record number and the stamp from times[k], so a
        // gap moves the clock forward without skipping any of the drive.
        DrvFields f = scriptedDrv(drive, script, static_cast<double>(k), times[k]);
        for (const auto& [at, name] : job.eventAt) {
            if (static_cast<std::size_t>(at) == k) applyDrvEvent(name, f);
        }
        // Set after the events so that none of them can overwrite it.
        if (std::count(job.badSizeAt.begin(), job.badSizeAt.end(), static_cast<std::int64_t>(k))) f.size = 255;
        if (compact) {
            const auto b = encodeCompact(compactOf(f));
            records[k].assign(b.begin(), b.end());
        } else {
            const auto b = encodeDrv(f);
            records[k].assign(b.begin(), b.end());
        }
    }

    std::vector<std::uint8_t> out;
    auto append = [&](const Block& b) { out.insert(out.end(), b.bytes().begin(), b.bytes().end()); };
    auto appendRecords = [&](const SectionInfo& s) {
        for (std::size_t k = s.first; k < s.first + s.count; ++k) out.insert(out.end(), records[k].begin(), records[k].end());
    };
    // An override changes only the stated count. It goes into the name block, every section header
    // and the manifest's count_field, while the number of records written stays the same.
    auto countField = [&](std::size_t n) { return job.recordCount ? *job.recordCount : static_cast<std::uint32_t>(n); };
    const std::int64_t lastTime = total ? times[total - 1] : first;

    std::string yearText, nameText;
    if (job.nameBlock) {
        const std::tm tm = brokenDown(first + tz * 60);
        char stamp[96];
        std::snprintf(stamp, sizeof stamp, "%02d%02d_%02d%02d%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                      tm.tm_sec);
        // A given year replaces only the leading text, and the rest of the name still comes from
        // the first record. Start 1714552200 at offset 0 gives 20240501_083000_DRV.dat, and with
        // year 1999 it becomes 19990501_083000_DRV.dat.
        yearText = job.year.empty() ? std::to_string(tm.tm_year + 1900) : job.year;
        Block name(kNameBlockSize);
        nameText = yearText + stamp + "_DRV.dat";
        name.text(0, 40, nameText);
        name.u32(40, kDrvRecordSize);
        name.u32(44, countField(total));
        append(name);
        Block head(kNameHeaderSize);
        head.u32(0, static_cast<std::uint64_t>(first));
        // The cast carries a negative offset as two's complement: -300 minutes has 0xFED4 in its
        // low 16 bits.
        head.u16(4, static_cast<std::uint64_t>(tz));
        head.u16(6, kDrvRecordSize);
        head.u32(8, static_cast<std::uint64_t>(lastTime));
        append(head);
        // The 22-byte header after the name block plays the part of a section header, so the
        // records start at 58 + 22 = 80.
        sections[0].offset = static_cast<std::int64_t>(kNameBlockSize);
        appendRecords(sections[0]);
    } else {
        Block header(kFileHeaderSize);
        header.u32(0, job.signature);
        header.u16(4, static_cast<std::uint64_t>(job.fmtVersion));
        header.text(6, 64, deviceId);
        header.text(70, 32, job.firmware);
        header.text(102, 32, job.serial);
        header.text(134, 64, job.driverId);
        header.text(198, 128, job.vehicle);
        header.u8(326, static_cast<std::uint64_t>(job.status));
        append(header);

        Block table(kTableHeadSize);
        table.u32(0, indexed ? kIndexMarker : kSectionSignature);
        table.u32(4, indexed ? (job.indexCount ? *job.indexCount : static_cast<std::uint32_t>(sectionCount)) : 1);
        append(table);

        // The index comes before the sections but quotes their offsets, so this pass works them
        // all out first. Two sections of 40 records of 256 bytes start at 583 + 72 + 22 = 677 and
        // at 677 + 87 + 10240 = 11004, and the file ends at 21331.
        std::int64_t at = static_cast<std::int64_t>(out.size());
        if (indexed) at += static_cast<std::int64_t>(kIndexEntrySize * sections.size());
        for (std::size_t s = 0; s < sections.size(); ++s) {
            sections[s].offset = at;
            // The two signatures alternate, so a file with several sections holds both.
            sections[s].signature = s % 2 ? kSectionSignatureAlt : kSectionSignature;
            sections[s].valid = !has(job.invalidSections, static_cast<int>(s));
            at += static_cast<std::int64_t>(kSectionHeaderSize + recordSize * sections[s].count);
        }
        const std::int64_t fileSize = at;
        if (indexed) {
            for (std::size_t s = 0; s < sections.size(); ++s) {
                SectionInfo& sec = sections[s];
                sec.indexEntry = static_cast<std::int64_t>(out.size());
                // 4096 bytes past the end, so the entry points outside the file however long it
                // is. The true offset stays in sec.offset for the manifest.
                sec.pointsTo = has(job.indexPastEnd, static_cast<int>(s)) ? fileSize + 4096 : sec.offset;
                Block entry(kIndexEntrySize);
                entry.u8(0, s);
                entry.u32(1, sec.count ? static_cast<std::uint64_t>(times[sec.first]) : 0);
                // The entry has only 16 bits for the count, so larger sections show 65535 here and
                // their full count in the section header.
                entry.u16(5, std::min<std::size_t>(sec.count, 0xFFFF));
                entry.u32(7, static_cast<std::uint64_t>(sec.pointsTo));
                append(entry);
            }
        }
        for (SectionInfo& sec : sections) {
            Block head(kSectionHeaderSize);
            // An empty section still gets a header, with the job's first time as both stamps. Its
            // index entry carries 0 instead.
            const std::int64_t t0 = sec.count ? times[sec.first] : first;
            const std::int64_t t1 = sec.count ? times[sec.first + sec.count - 1] : first;
            // An invalid section differs from a good one in three fields: this signature, which is
            // neither of the two good ones, the seconds byte, and the word at 23. Its records and
            // count are written as usual.
            head.u32(0, sec.valid ? sec.signature : 0x52430031);
            head.u32(4, static_cast<std::uint64_t>(t0));
            head.u32(8, static_cast<std::uint64_t>(t1));
            head.u16(12, recordSize);
            head.u16(14, static_cast<std::uint64_t>(tz));
            head.u8(16, sec.count ? 1 : 0);
            // The seconds of the first record's minute: always below 60 in a good section.
            head.u8(18, sec.valid ? static_cast<std::uint64_t>(brokenDown(t0 + tz * 60).tm_sec) : 0xFF);
            head.u32(19, countField(sec.count));
            head.u32(23, sec.valid ? 0 : 0x00010001);
            head.text(27, 20, job.driver);
            append(head);
            appendRecords(sec);
        }
    }
    // Works on the finished bytes, so an offset may fall in any header or record. The manifest is
    // built from the job and the encoded records and does not show these zeros.
    for (std::size_t off : job.zeroAt) {
        if (off + 4 > out.size()) {
            error = "--zero-at " + std::to_string(off) + ": the file has only " + std::to_string(out.size()) + " bytes";
            return false;
        }
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(off), out.begin() + static_cast<std::ptrdiff_t>(off + 4), 0);
    }

    {
        std::unique_ptr<std::FILE, FileCloser> f(std::fopen(job.path.c_str(), "wb"));
        if (!f) {
            error = "cannot open " + job.path + " for writing";
            return false;
        }
        // Buffered data may fail only when it is flushed, so the result of fclose counts as well.
        // release() hands the file over first, which keeps the closer from closing it a second
        // time. After a short write fclose is not reached here and the closer does it.
        if (std::fwrite(out.data(), 1, out.size(), f.get()) != out.size() || std::fclose(f.release()) != 0) {
            error = "cannot write " + job.path;
            std::error_code ec;
            std::filesystem::remove(job.path, ec);
            return false;
        }
    }
    if (job.manifestPath.empty()) return true;

    // The manifest: header values, sections and every record as written.
    std::string m = "{\"layout\":\"" + std::string(job.nameBlock ? "names" : "binary") + "\"";
    m += ",\"file_size\":" + std::to_string(out.size());
    m += ",\"record_size\":" + std::to_string(recordSize);
    m += ",\"tz_offset\":" + std::to_string(tz);
    if (job.nameBlock) {
        m += ",\"model\":\"KTL\",\"header\":{\"year\":" + jsonQuote(yearText) + ",\"name\":" + jsonQuote(nameText) +
             ",\"count_field\":" + std::to_string(countField(total)) + "}";
    } else {
        const char* model = job.signature == kDrvFileVigl ? "VIGL" : job.signature == kDrvFileTrax ? "TRAX" : "KTL";
        m += ",\"model\":\"" + std::string(model) + "\",\"signature\":" + std::to_string(job.signature);
        // Texts are cut to the widths of their header fields and numbers masked to theirs, so an
        // fmtVersion of 65537 is reported as 1.
        m += ",\"header\":{\"deviceID\":" + jsonQuote(cutUtf8(deviceId, 64)) +
             ",\"driverID\":" + jsonQuote(cutUtf8(job.driverId, 64)) +
             ",\"firmVersion\":" + jsonQuote(cutUtf8(job.firmware, 32)) +
             ",\"fmtVersion\":" + std::to_string(job.fmtVersion & 0xFFFF) +
             ",\"serialNumber\":" + jsonQuote(cutUtf8(job.serial, 32)) +
             ",\"vehicleNumber\":" + jsonQuote(cutUtf8(job.vehicle, 128)) +
             ",\"status\":" + std::to_string(job.status & 0xFF) + "}";
        m += ",\"indexed\":" + std::string(indexed ? "true" : "false");
        if (indexed) {
            m += ",\"index_count_field\":" +
                 std::to_string(job.indexCount ? *job.indexCount : static_cast<std::uint32_t>(sectionCount));
        }
    }
    m += ",\"sections\":[";
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const SectionInfo& sec = sections[s];
        m += s ? ",\n" : "\n";
        m += "{\"index\":" + std::to_string(s) + ",\"offset\":" + std::to_string(sec.offset) +
             ",\"count\":" + std::to_string(sec.count) + ",\"count_field\":" + std::to_string(countField(sec.count)) +
             ",\"first_record\":" + std::to_string(sec.first) + ",\"valid\":" + (sec.valid ? "true" : "false");
        if (!job.nameBlock) {
            m += ",\"signature\":" + std::to_string(sec.valid ? sec.signature : 0x52430031u) +
                 ",\"driver\":" + jsonQuote(cutUtf8(job.driver, 20));
        }
        // indexEntry stays -1 without an index, which leaves these keys out. The past-end flag is
        // judged from the pointer and the real file size, not from the option.
        if (sec.indexEntry >= 0) {
            m += ",\"index_entry_offset\":" + std::to_string(sec.indexEntry) +
                 ",\"index_points_to\":" + std::to_string(sec.pointsTo) +
                 ",\"index_past_end\":" + (sec.pointsTo >= static_cast<std::int64_t>(out.size()) ? "true" : "false");
        }
        m += "}";
    }
    m += "\n],\"records\":[";
    std::size_t offset = 0;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        // Restarts from the section's own offset, stepping over its header, and then advances by
        // the real length of each record.
        offset = static_cast<std::size_t>(sections[s].offset) + (job.nameBlock ? kNameHeaderSize : kSectionHeaderSize);
        for (std::size_t k = sections[s].first; k < sections[s].first + sections[s].count; ++k) {
            const std::vector<std::uint8_t>& r = records[k];
            // Time and offset as the record itself carries them.
            std::int64_t t = times[k], recordTz = tz;
            std::string fields = "null";
            // A record of the expected size is decoded again, so explicit records report their own
            // time and offset. One of another size keeps the planned time, the job's offset and
            // null fields.
            if (r.size() == kDrvRecordSize && !compact) {
                const DrvFields f = decodeDrv(r.data());
                t = f.time;
                recordTz = f.tzOffset;
                fields = drvFieldsJson(f);
            } else if (r.size() == kCompactRecordSize && compact) {
                const CompactFields f = decodeCompact(r.data());
                t = f.time;
                recordTz = f.tzOffset;
                fields = compactFieldsJson(f);
            }
            // Records of all sections share one array, so the separator depends on the overall
            // record number and not on the place in the section.
            m += k ? ",\n" : "\n";
            m += "{\"index\":" + std::to_string(k) + ",\"section\":" + std::to_string(s) +
                 ",\"offset\":" + std::to_string(offset) + ",\"size\":" + std::to_string(r.size()) +
                 ",\"time\":" + std::to_string(t) + ",\"local\":\"" + localText(t, recordTz) + "\",\"fields\":" + fields + "}";
            offset += r.size();
        }
    }
    m += "\n]}\n";
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(job.manifestPath.c_str(), "wb"));
    // A failure here returns false but leaves the finished data file in place.
    if (!f || std::fwrite(m.data(), 1, m.size(), f.get()) != m.size() || std::fclose(f.release()) != 0) {
        error = "cannot write the manifest " + job.manifestPath;
        return false;
    }
    return true;
}

}  // namespace zavix::samplegen
