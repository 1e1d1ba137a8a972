// vexlopi-tool run in-process, as its main would run it, with the arguments a test gives.
#pragma once

#include "toolcommands.h"

#include <QStringList>

#include <atomic>
#include <string>
#include <vector>

inline int RunToolWith(const QStringList& args, ToolStreams io, const std::atomic<bool>& stop)
{
    std::vector<std::string> words{"vexlopi-tool"};
    for (const QString& a : args)
        words.push_back(a.toStdString());
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    return RunTool(static_cast<int>(argv.size()), argv.data(), io, stop);
}
