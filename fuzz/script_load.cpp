// How a script line is read: the line kinds, the command word and argument, the four
// argument forms and the variable table, for every line of any text.
#include "fuzz/FuzzSupport.h"
#include "script/ScriptLanguage.h"

#include <cmath>

using namespace zorv;
using zorv::fuzz::Fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        std::string commandText;
        if (ClassifyLine(line, commandText) != LineKind::Command) continue;
        const ScriptCommand command = LookupScriptCommand(commandText);
        (void)CommandWord(commandText);
        std::string argument = CommandArgument(commandText, command);
        const double number = NumberArgument(argument);
        (void)number;
        (void)IntegerArgument(argument);
        const std::string label = LabelArgument(argument);
        if (label.empty() || label[0] != ':') Fail("a label argument without its colon");
        std::string resolved = ResolveArgument(argument);
        for (char c : CTRL2CARET(resolved))
            if (c >= 1 && c <= 31) Fail("caret notation left a control character");
        (void)FindLast(1, line, argument);
        (void)FindOrAddVariable(argument);
        if (VariableTable.size() > text.size() + 1) Fail("more variables than lines");
    }
    VariableTable.clear();
    return 0;
}
