/*
 * Checks number option values strictly and wraps a QCommandLineParser that has -h/--help and
 * --version registered from the start. Parse(argc, argv) turns each word into a QString as Latin-1
 * and sets fromBytes_, so Bytes later gives the same bytes back; the QStringList overload alone
 * leaves values to be turned back in the locale's encoding. Text, Positional, WholeNumber and
 * Number read the parser, so they need Parse to have run; number options give a fallback when
 * absent and a message on standard error when the value is bad.
 */
#include "util/ToolOptions.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "util/ProgramVersion.h"

namespace zorv {

namespace {

// The way a user writes the option: "-h" for a one-letter name, "--retries" otherwise.
std::string Dashed(const QString& name) { return (name.size() == 1 ? "-" : "--") + name.toStdString(); }

// %.15g shows the range without trailing zeros: 10000 prints "10000", 0.5 prints "0.5".
std::string Plain(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

}  // namespace

// from_chars takes a leading '-' but neither '+' nor blanks; stop must reach the end, so "12x" is
// refused, and a value beyond long long gives an error and is refused.
std::optional<long long> WholeNumberValue(std::string_view text, long long min, long long max) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < min || value > max) return std::nullopt;
    return value;
}

// "-inf" passes the first-character check and from_chars reads it, so isfinite is what refuses it;
// "1e3" and ".5" are read.
std::optional<double> NumberValue(std::string_view text, double min, double max) {
    // from_chars would take "inf" and "nan" too: a number starts with a digit, a point or "-".
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.' || text[0] == '-'))
        return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (error != std::errc() || stop != end || !std::isfinite(value) || value < min || value > max) return std::nullopt;
    return value;
}

std::string NotANumberMessage(std::string_view option, std::string_view value, double min, double max) {
    return std::string(option) + " " + std::string(value) + ": option value must be a number between " + Plain(min) +
           " and " + Plain(max);
}

ToolCommandLine::ToolCommandLine(std::string program, std::string help)
    : program_(std::move(program)),
      help_(std::move(help)),
      helpOption_(QStringList{"h", "help"}, "Displays help on commandline options."),
      versionOption_("version", "Displays version information.") {
    parser_.addOption(helpOption_);
    parser_.addOption(versionOption_);
}

// fromBytes_ is set before parsing, so even the parser's error text goes back through Latin-1.
std::optional<int> ToolCommandLine::Parse(int argc, char** argv) {
    // Latin-1 maps every byte to one character and back: option names and numbers are
    // plain ASCII either way, and everything else comes back byte for byte.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLatin1(argv[i]);
    fromBytes_ = true;
    return Parse(arguments);
}

// Reverses whichever conversion made the QString.
std::string ToolCommandLine::Bytes(const QString& text) const {
    return fromBytes_ ? text.toLatin1().toStdString() : text.toLocal8Bit().toStdString();
}

std::string ToolCommandLine::Text(const QCommandLineOption& option) const { return Bytes(parser_.value(option)); }

std::vector<std::string> ToolCommandLine::Positional() const {
    std::vector<std::string> words;
    for (const QString& word : parser_.positionalArguments()) words.push_back(Bytes(word));
    return words;
}

// An unknown option is named by its first unknown name with its dashes; any other failure, such as
// a missing value, uses the parser's own text. With both --help and --version, only help is
// printed.
std::optional<int> ToolCommandLine::Parse(const QStringList& arguments) {
    if (!parser_.parse(arguments)) {
        const QStringList unknown = parser_.unknownOptionNames();
        if (!unknown.isEmpty())
            Complain("unknown option " + Bytes(QString::fromStdString(Dashed(unknown.first()))) + " (see --help)");
        else Complain(Bytes(parser_.errorText()) + " (see --help)");
        return kUsageStatus;
    }
    if (parser_.isSet(helpOption_)) {
        const std::string text = help_.empty() ? parser_.helpText().toLocal8Bit().toStdString() : help_;
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    if (parser_.isSet(versionOption_)) {
        std::printf("%s\n", VersionLine(program_).c_str());
        return 0;
    }
    return std::nullopt;
}

std::optional<long long> ToolCommandLine::WholeNumber(const QCommandLineOption& option, long long min, long long max,
                                                      long long fallback) const {
    // An absent option gives `fallback` unchecked against the range.
    if (!parser_.isSet(option)) return fallback;
    const std::string text = Text(option);
    const std::optional<long long> value = WholeNumberValue(text, min, max);
    if (!value) Complain(NotANumberMessage(Spelled(option), text, static_cast<double>(min), static_cast<double>(max)));
    return value;
}

std::optional<double> ToolCommandLine::Number(const QCommandLineOption& option, double min, double max,
                                              double fallback) const {
    if (!parser_.isSet(option)) return fallback;
    const std::string text = Text(option);
    const std::optional<double> value = NumberValue(text, min, max);
    if (!value) Complain(NotANumberMessage(Spelled(option), text, min, max));
    return value;
}

void ToolCommandLine::Complain(const std::string& text) const {
    std::fprintf(stderr, "%s: %s\n", program_.c_str(), text.c_str());
}

// Names {"r", "retries"} give "--retries".
std::string ToolCommandLine::Spelled(const QCommandLineOption& option) const {
    // The longest of its names is the one the help text shows.
    QString longest;
    for (const QString& name : option.names())
        if (name.size() > longest.size()) longest = name;
    return Dashed(longest);
}

}  // namespace zorv
