// A camera whose names are a megabyte long against one with ordinary names, in the real
// window: the time to list the cameras (Enum. Devices, which also opens the first) and
// to show the information dialog, and the process's peak resident memory meanwhile. Each text is read only up to its bound, so both should cost the
// same. Alternating pairs, repeated runs.
#include "benchwindow.h"

#include <chrono>
#include <fstream>
#include <string>

namespace {

constexpr int kRuns = 5;
constexpr int kPairs = 20;

// Kilobytes of the process's peak resident memory since the last reset of the peak.
long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Resets the peak to what is resident now (Linux: "5" to clear_refs).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Cost {
    double listUs, infoUs;
    long peakKiB;
};

// Lists the cameras and shows the dialog with every name set to `name` (null: the
// simulated camera's own).
Cost Show(const char* name)
{
    for (const char* function : {"vx_getproductname", "vx_getserialnumber", "vx_getvendorname"})
        if (name)
            simcam_script_text(function, name, -1);
    ResetPeak();
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    Form1->btn_enum->click();
    QCoreApplication::processEvents();
    const auto t1 = Clock::now();
    fminfo->DevCount = Form1->cb_devices->count();
    fminfo->DevIndex = Form1->cb_devices->currentIndex();
    fminfo->show();
    QCoreApplication::processEvents();
    const auto t2 = Clock::now();
    fminfo->hide();
    const long peak = PeakKiB();
    Form1->StopCamThread();  // outside the time: the reader's stop is no text's cost
    simcam_reset(2);
    return {std::chrono::duration<double, std::micro>(t1 - t0).count(),
            std::chrono::duration<double, std::micro>(t2 - t1).count(), peak};
}

}  // namespace

int main(int argc, char** argv)
{
    ChoosePlatform();
    QApplication app(argc, argv);
    ShowProgramWindow();
    const std::string megabyte(1 << 20, 'M');
    std::vector<double> listRatios, infoRatios;
    std::vector<double> shortList, longList, shortInfo, longInfo, shortPeak, longPeak;
    for (int run = 0; run < kRuns; ++run) {
        std::vector<double> ls, ll, is, il;
        for (int pair = 0; pair < kPairs; ++pair) {
            const Cost plain = Show(nullptr);
            const Cost huge = Show(megabyte.c_str());
            ls.push_back(plain.listUs); ll.push_back(huge.listUs);
            is.push_back(plain.infoUs); il.push_back(huge.infoUs);
            shortPeak.push_back(double(plain.peakKiB)); longPeak.push_back(double(huge.peakKiB));
        }
        listRatios.push_back(Median(ll) / Median(ls));
        infoRatios.push_back(Median(il) / Median(is));
        shortList.push_back(Median(ls)); longList.push_back(Median(ll));
        shortInfo.push_back(Median(is)); longInfo.push_back(Median(il));
    }
    std::printf("names of a megabyte against ordinary names (%d runs of %d alternating pairs):\n", kRuns, kPairs);
    std::printf("  list %.0f us against %.0f us, Info %.0f us against %.0f us (medians of the run medians)\n",
                Median(longList), Median(shortList), Median(longInfo), Median(shortInfo));
    std::printf("  peak resident memory meanwhile: %.0f KiB against %.0f KiB (medians, max %.0f / %.0f)\n",
                Median(longPeak), Median(shortPeak), Quantile(longPeak, 1.0), Quantile(shortPeak, 1.0));
    PrintRatioLine("Enum. Devices, megabyte / ordinary names", listRatios);
    PrintRatioLine("Info dialog shown, megabyte / ordinary names", infoRatios);
    CloseProgramWindow();
    return 0;
}
