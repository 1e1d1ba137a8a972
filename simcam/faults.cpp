#include "faults.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace simcam {

namespace {

bool isTextFunction(const std::string& function)
{
    static const std::string textFunctions[] = {"vx_getproductname", "vx_getserialnumber", "vx_getvendorname",
                                                "vx_geterrorstring", "vx_getsensorname",  "vx_geti2cstring"};
    return std::find(std::begin(textFunctions), std::end(textFunctions), function) != std::end(textFunctions);
}

bool isPipeFunction(const std::string& function)
{
    return function.rfind("vx_getfps", 0) == 0 || function.rfind("vx_getpipe", 0) == 0 ||
           function.rfind("vx_waitforpipe", 0) == 0;
}

// Counts one use of a script; false once it is used up.
bool takeOne(int32_t& times)
{
    if (times == 0)
        return false;
    if (times > 0)
        --times;
    return true;
}

}  // namespace

void Faults::parse(const std::string& faults)
{
    size_t pos = 0;
    while (pos < faults.size()) {
        const size_t comma = std::min(faults.find(',', pos), faults.size());
        const std::string item = faults.substr(pos, comma - pos);
        const size_t eq = item.find('=');
        int32_t code = 0;
        if (eq != std::string::npos) {
            const char* first = item.data() + eq + 1;
            const char* last = item.data() + item.size();
            const auto [end, ec] = std::from_chars(first, last, code);
            const std::string function = item.substr(0, eq);
            if (ec == std::errc() && end == last) {
                if (isTextFunction(function))
                    scriptText(function, nullptr, -1);
                else
                    script(function, code, -1);
            }
        }
        pos = comma + 1;
    }
}

void Faults::script(const std::string& function, int32_t result, int32_t times, int32_t skip)
{
    scripts_[function] = Script{result, times, skip};
    if (isPipeFunction(function))
        pipeScripted = true;
}

void Faults::scriptText(const std::string& function, const char* text, int32_t times)
{
    textScripts_[function] = TextScript{text == nullptr, text ? text : "", times};
}

std::optional<int32_t> Faults::take(const char* function)
{
    const auto it = scripts_.find(function);
    if (it == scripts_.end())
        return std::nullopt;
    if (it->second.skip > 0) {
        --it->second.skip;
        return std::nullopt;
    }
    if (!takeOne(it->second.times))
        return std::nullopt;
    return it->second.result;
}

bool Faults::takeText(const char* function, const char*& text)
{
    const auto it = textScripts_.find(function);
    if (it == textScripts_.end() || !takeOne(it->second.times))
        return false;
    text = it->second.isNull ? nullptr : it->second.text.c_str();
    return true;
}

void Faults::clear()
{
    scripts_.clear();
    textScripts_.clear();
    pipeScripted = false;
}

}  // namespace simcam
