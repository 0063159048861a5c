#pragma once
// Option reading for the rcv and drvfile commands: "--name value",
// "--name=value", positional words, numbers checked against their range.

#include <cstdint>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace zavix::samplegen {

struct CliUsageError {
    std::string message;
};

class CliArgs {
public:
    explicit CliArgs(std::vector<std::string> args) : args_(std::move(args)) {}

    // The next word: an option name (with isOption) or a positional word. False at the end.
    bool next(std::string& word, bool& isOption);
    std::string value();  // of the current option
    void flag();          // the current option takes no value
    std::int64_t integer(std::int64_t lo, std::int64_t hi);
    double real(double lo, double hi);
    std::uint32_t hex32();
    // A second value after the first (options such as "--gap-at K SECONDS").
    std::string another();

    const std::string& option() const { return option_; }

private:
    std::vector<std::string> args_;
    std::size_t i_ = 0;
    std::string option_;
    std::optional<std::string> inline_;
};

// Parses the options, writes the file and gives the exit status: 2 for a usage error (with
// the usage text), 1 when writing fails, 0 on success.
template <class Parse, class Write>
int runCommand(const std::vector<std::string>& args, const char* usage, Parse parse, Write write) {
    decltype(parse(args)) job;
    try {
        job = parse(args);
    } catch (const CliUsageError& e) {
        std::cerr << "zavix_samplegen: " << e.message << "\n" << usage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "zavix_samplegen: " << e.what() << "\n";
        return 1;
    }
    std::string error;
    if (!write(job, error)) {
        std::cerr << "zavix_samplegen: " << error << "\n";
        return 1;
    }
    return 0;
}

// Reads a text file by lines, without line ends; false when it cannot be read.
bool readLines(const std::string& path, std::vector<std::string>& lines);

}  // namespace zavix::samplegen
