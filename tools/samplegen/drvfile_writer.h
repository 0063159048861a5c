#pragma once
// Writes one standalone driving-record file: the name-block layout (a year
// text, a count and 256-byte records) or the binary layout (a device header,
// a section table or index, sections of 256-byte or 120-byte compact records).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/samplegen/drv_record.h"

namespace zavix::samplegen {

inline constexpr std::uint32_t kDrvFileVigl = 0x4B500010;
inline constexpr std::uint32_t kDrvFileKtl = 0x52430010;
inline constexpr std::uint32_t kDrvFileTrax = 0x52430100;

struct DrvFileJob {
    std::string path;
    bool nameBlock = false;  // false: the binary layout

    // Name-block layout.
    std::string year;                       // empty: the year of the first record (device time)
    std::vector<std::size_t> zeroAt;        // offsets of 4-byte fields to zero
    std::optional<std::uint32_t> recordCount;  // also the section headers' count field in binary files

    // Binary layout.
    std::uint32_t signature = kDrvFileKtl;
    std::int64_t fmtVersion = 1;
    std::string deviceId;  // empty: a model name of the signature's family
    std::string firmware = "2.4.1", serial = "ZX24A0012345";
    std::string driverId = "D-0001", vehicle = "12GA3456";
    std::int64_t status = 0;
    int sections = 1;
    bool index = false;  // an index even for one section
    std::optional<std::uint32_t> indexCount;
    std::vector<int> invalidSections, indexPastEnd;
    std::string driver = "DRIVER-01";  // section headers

    // Content.
    int recordsPerSection = 40;
    std::uint32_t startTime = 1714552200;
    bool midnight = false;
    std::optional<int> startLocal;  // seconds after device-local midnight of the start date
    std::int64_t sectionGap = 1;    // seconds from a section's last record to the next one's first
    std::vector<std::pair<std::int64_t, std::int64_t>> gapAt;      // (record, seconds after the one before)
    std::vector<std::pair<std::int64_t, std::string>> eventAt;     // (record, event name)
    std::vector<std::int64_t> badSizeAt;
    std::optional<std::vector<std::vector<std::uint8_t>>> explicitRecords;
    std::uint64_t seed = 1;
    DrvScript script;

    std::string manifestPath;

    bool compact() const { return !nameBlock && signature == kDrvFileVigl; }
};

bool writeDrvFile(const DrvFileJob& job, std::string& error);

}  // namespace zavix::samplegen
