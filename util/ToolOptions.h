#pragma once
// The command line of the tools (zorvxfer, zorvscript, zorvterm, zorvmodems, zorvbbs):
// one parser set up the same way for all of them, so they agree on what a user can rely
// on: --help (-h) and --version answer with status 0, an unknown option or a missing
// value ends with status 2 and a message naming the option, "--" ends the options, and
// an option that takes a number refuses anything that is not one, naming the option and
// the numbers it takes, where a lax reading would quietly run with 0 or a cut number.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

// An option value that must be a whole number: decimal digits, a leading "-" allowed,
// nothing else around them (no blanks, no sign "+", no fraction, no trailing letters),
// inside [min, max]. Empty when the text is not such a number.
std::optional<long long> WholeNumberValue(std::string_view text, long long min, long long max);

// An option value that must be a number: decimal, with a fraction or an exponent if
// need be ("0.5", "1e3"), nothing else around it, finite and inside [min, max].
std::optional<double> NumberValue(std::string_view text, double min, double max);

// What the tools say of a value that is not a number of the option's range:
// "--retries abc: option value must be a number between 0 and 10000".
std::string NotANumberMessage(std::string_view option, std::string_view value, double min, double max);

class ToolCommandLine {
public:
    // `program` names the tool in every message and in --version; `help` is what --help
    // prints (empty: the parser's own help text from the options' descriptions).
    ToolCommandLine(std::string program, std::string help);

    // The parser, for adding the tool's own options and reading them after Parse.
    QCommandLineParser& Parser() { return parser_; }

    // Reads the command line (argv[0] is the program). An exit status when the program
    // ends here: 0 after --help or --version, 2 after an unknown option or a missing
    // value, with the message on standard error. Empty when the tool goes on.
    // From argv the words are taken as bytes, so a file name that is no valid text in
    // the locale's encoding still reaches the tool unchanged through Text and Positional.
    std::optional<int> Parse(int argc, char** argv);
    std::optional<int> Parse(const QStringList& arguments);

    // The value of an option (empty when not given and without a default) and the
    // arguments that are no options, as the tool was given them.
    std::string Text(const QCommandLineOption& option) const;
    std::vector<std::string> Positional() const;

    // The value of a number option, checked as WholeNumberValue / NumberValue check it.
    // `fallback` when the option is not given. Empty after writing the message to
    // standard error when the value is not a number of the range: the tool then ends
    // with status 2.
    std::optional<long long> WholeNumber(const QCommandLineOption& option, long long min, long long max,
                                         long long fallback) const;
    std::optional<double> Number(const QCommandLineOption& option, double min, double max, double fallback) const;

    // "PROGRAM: TEXT" on standard error. A bad command line ends with kUsageStatus.
    void Complain(const std::string& text) const;
    static constexpr int kUsageStatus = 2;

private:
    std::string Spelled(const QCommandLineOption& option) const;
    std::string Bytes(const QString& text) const;

    std::string program_;
    std::string help_;
    QCommandLineParser parser_;
    QCommandLineOption helpOption_;
    QCommandLineOption versionOption_;
    bool fromBytes_ = false;
};

}  // namespace zorv
