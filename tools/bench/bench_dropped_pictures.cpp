// What 2,000 dropped pictures cost the control window: the whole program (its windows, the
// stand-in desktop of the tests) gets the list as a drop hands it over, while another thread
// sends its control window a message every millisecond or so and times each answer. Prints the
// longest wait for an answer (the longest stall of the interface thread; the goal is under 50 ms)
// and how long until the slideshow starts, with the pictures checked at once on the interface
// thread, as before, and on a thread of their own. And the running copy's own time for a `status`
// command (the message in, the answer out, without starting a process): sent right after the
// drop, while the pictures are checked, and once the 2,000-picture slideshow runs.

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "tests/support/command_sender.h"
#include "tests/support/fake_desktop_wallpaper.h"
#include "tests/support/recording_system.h"
#include "tests/support/temp_folder.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr int kPictures = 2000;

double nowMilliseconds()
{
    LARGE_INTEGER now{}, frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// A 4x4 PNG, as WIC's own encoder writes it.
bool writeTinyPng(IWICImagingFactory& factory, const std::wstring& path)
{
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    if (FAILED(factory.CreateStream(&stream)) || FAILED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) ||
        FAILED(factory.CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) ||
        FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(&frame, nullptr)) || FAILED(frame->Initialize(nullptr)) ||
        FAILED(frame->SetSize(4, 4)))
        return false;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    BYTE pixels[4 * 4 * 3] = {};
    std::fill(std::begin(pixels), std::end(pixels), BYTE{0x60});
    return SUCCEEDED(frame->SetPixelFormat(&format)) && format == GUID_WICPixelFormat24bppBGR &&
           SUCCEEDED(frame->WritePixels(4, 4 * 3, sizeof(pixels), pixels)) && SUCCEEDED(frame->Commit()) &&
           SUCCEEDED(encoder->Commit());
}

// Wine looks through a whole folder before it makes a file, so the pictures go in folders of 250.
bool makePictures(IWICImagingFactory& factory, const TempFolder& root, std::vector<std::wstring>& paths)
{
    std::wstring folder;
    for (int i = 0; i < kPictures; ++i) {
        if (i % 250 == 0) {
            folder = root / (L"part" + std::to_wstring(i / 250));
            if (!CreateDirectoryW(folder.c_str(), nullptr))
                return false;
        }
        paths.push_back(folder + L"\\IMG_" + std::to_wstring(i + 1) + L".png");
        if (!writeTinyPng(factory, paths.back()))
            return false;
    }
    std::mt19937 random(2000);
    std::shuffle(paths.begin(), paths.end(), random);
    return true;
}

struct Figures {
    double longestStall = 0;
    double applyReturned = 0;
    double slideshowStarted = -1;
    double statusWhileChecking = -1;
    double statusOfSlideshow = -1;
    std::size_t statusCharacters = 0;
};

// Milliseconds until the control window has answered a status command; negative without an answer.
double timeStatus(HWND control, std::size_t* characters = nullptr)
{
    CommandSender sender;
    CommandRequest status;
    status.kind = CommandKind::Status;
    const double sent = nowMilliseconds();
    if (sender.send(control, status) != TRUE || !sender.reply)
        return -1;
    const double answered = nowMilliseconds() - sent;
    if (characters)
        *characters = sender.reply->text.size();
    return answered;
}

// Sends the control window a message every millisecond or so and keeps the longest wait for it.
class Pinger {
public:
    explicit Pinger(HWND window)
        : ended_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), thread_([this, window] {
              while (!stop_) {
                  const double sent = nowMilliseconds();
                  SendMessageW(window, WM_NULL, 0, 0);
                  const double waited = nowMilliseconds() - sent;
                  if (waited > longest_)
                      longest_ = waited;
                  Sleep(1);
              }
              SetEvent(ended_.get());
          })
    {
    }
    // Answers the last message the pinger may be waiting for while it ends.
    double stop()
    {
        stop_ = true;
        const HANDLE ended = ended_.get();
        while (MsgWaitForMultipleObjects(1, &ended, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0) {
            MSG message{};
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        thread_.join();
        return longest_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> longest_{0};
    UniqueKernelHandle ended_;
    std::thread thread_;
};

bool measure(FileCheckRunner* fileChecks, const std::vector<std::wstring>& paths, Figures& figures)
{
    RecordingSystem system;
    TempFolder data;
    ApplicationSeams seams;
    seams.system = &system;
    seams.fileChecks = fileChecks;
    Application app(GetModuleHandleW(nullptr), seams);

    ComPtr<FakeDesktopWallpaper> desktop = FakeDesktopWallpaper::create();
    desktop->addDisplay(L"\\\\?\\DISPLAY#1", {0, 0, 1920, 1080}, L"C:\\old.jpg");
    ComPtr<IWICImagingFactory> imaging;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&imaging))))
        return false;
    app.useComObjects(desktop, imaging);
    if (FAILED(app.loadSettingsFrom(data.path())) || FAILED(app.initializeWindows()))
        return false;

    Pinger pinger(app.controlWindow());
    const double start = nowMilliseconds();
    app.applyFileList(paths);
    figures.applyReturned = nowMilliseconds() - start;
    figures.statusWhileChecking = timeStatus(app.controlWindow());
    MSG message{};
    while (app.wallpaper().currentState().mode != ModeSlideshow && system.debugLines.empty()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    figures.slideshowStarted = nowMilliseconds() - start;
    figures.longestStall = pinger.stop();
    figures.statusOfSlideshow = timeStatus(app.controlWindow(), &figures.statusCharacters);
    const bool shown = app.wallpaper().currentState().mode == ModeSlideshow;
    app.shutdown();
    if (!shown)
        std::fprintf(stderr, "the slideshow did not start: %ls", system.debugLines.front().c_str());
    return shown;
}

} // namespace

int main()
{
    const OleScope ole;
    if (!ole.started())
        return 1;
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))))
        return 1;
    TempFolder pictures;
    std::vector<std::wstring> paths;
    if (!makePictures(*factory.Get(), pictures, paths)) {
        std::fprintf(stderr, "cannot write %d pictures\n", kPictures);
        return 1;
    }
    // A first check loads the decoders and warms Wine's file lookups for both runs.
    (void)prepareFileList(*factory.Get(), paths);

    std::printf("%d dropped 4x4 PNG pictures, the whole program over the stand-in desktop\n", kPictures);
    InlineFileCheckRunner atOnce;
    const struct {
        const char* name;
        FileCheckRunner* runner;
    } runs[] = {{"checked at once (before)", &atOnce}, {"checked on a thread", nullptr}};
    for (const auto& run : runs) {
        Figures figures;
        if (!measure(run.runner, paths, figures))
            return 1;
        std::printf("  %-26s longest stall %8.1f ms   applyFileList back after %8.1f ms   slideshow after %8.1f ms\n",
                    run.name, figures.longestStall, figures.applyReturned, figures.slideshowStarted);
        std::printf("  %-26s status right after the drop %6.1f ms   status of the slideshow %6.1f ms (%zu characters)\n",
                    "", figures.statusWhileChecking, figures.statusOfSlideshow, figures.statusCharacters);
    }
    std::printf("  goal: longest stall under 50 ms; a command's own time under 100 ms\n");
    return 0;
}
