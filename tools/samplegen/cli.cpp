/*
 * Walks a list of words with one shared cursor: next() fetches a word and splits off a value
 * attached by '=', then the value readers take that value or advance the cursor. An option must be
 * read completely before next() runs again, since next() drops an unread attached value. The
 * numeric readers build on value() and throw CliUsageError unless the whole text is a number in
 * range.
 */
#include "tools/samplegen/cli.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace zavix::samplegen {

bool CliArgs::next(std::string& word, bool& isOption) {
    if (i_ >= args_.size()) return false;
    word = args_[i_++];
    inline_.reset();
    // A bare "--" and single-dash words such as "-5" count as positional.
    isOption = word.size() > 2 && word[0] == '-' && word[1] == '-';
    if (isOption) {
        // Only the first '=' splits: "--name=a=b" gives the option "--name" and the value "a=b".
        if (const auto eq = word.find('='); eq != std::string::npos) {
            inline_ = word.substr(eq + 1);
            word = word.substr(0, eq);
        }
        option_ = word;
    }
    return true;
}

std::string CliArgs::value() {
    if (inline_) {
        std::string v = *inline_;
        inline_.reset();
        return v;
    }
    if (i_ >= args_.size()) throw CliUsageError{option_ + " needs a value"};
    return args_[i_++];
}

std::string CliArgs::another() {
    if (i_ >= args_.size()) throw CliUsageError{option_ + " needs two values"};
    return args_[i_++];
}

void CliArgs::flag() {
    if (inline_) throw CliUsageError{option_ + " takes no value"};
}

std::int64_t CliArgs::integer(std::int64_t lo, std::int64_t hi) {
    const std::string v = value();
    char* end = nullptr;
    errno = 0;
    const long long x = v.empty() ? 0 : std::strtoll(v.c_str(), &end, 10);
    // *end catches trailing text such as "12x"; errno catches values too large for long long,
    // which strtoll would otherwise clamp silently.
    if (v.empty() || errno || !end || *end || x < lo || x > hi) {
        throw CliUsageError{option_ + ": expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi) +
                            ", got '" + v + "'"};
    }
    return x;
}

double CliArgs::real(double lo, double hi) {
    const std::string v = value();
    char* end = nullptr;
    errno = 0;
    const double x = v.empty() ? 0 : std::strtod(v.c_str(), &end);
    // strtod also accepts "nan", which would pass both range comparisons, hence isfinite.
    if (v.empty() || errno || !end || *end || !std::isfinite(x) || x < lo || x > hi) {
        throw CliUsageError{option_ + ": expected a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                            ", got '" + v + "'"};
    }
    return x;
}

std::uint32_t CliArgs::hex32() {
    std::string v = value();
    const std::string shown = v;
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v = v.substr(2);
    char* end = nullptr;
    errno = 0;
    const unsigned long long x = v.empty() ? 0 : std::strtoull(v.c_str(), &end, 16);
    // strtoull accepts a minus sign and wraps the result, so signs are refused here.
    if (v.empty() || v[0] == '-' || v[0] == '+' || errno || !end || *end || x > 0xFFFFFFFFull) {
        throw CliUsageError{option_ + ": expected a 32-bit hex number, got '" + shown + "'"};
    }
    return static_cast<std::uint32_t>(x);
}

bool readLines(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    lines.clear();
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return !in.bad();
}

}  // namespace zavix::samplegen
