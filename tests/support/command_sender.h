#pragma once
// The sending side of the command message, in the test process: a window that sends a command
// to a control window, confirms it when asked, and keeps the answer.
//
//     CommandSender sender;
//     ASSERT_EQ(TRUE, sender.send(app.controlWindow(), request));
//     EXPECT_EQ(kCommandSucceeded, sender.reply->exitCode);
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/unique_handle.h"
#include "platform/window_thunk.h"

class CommandSender {
public:
    CommandSender()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = windowThunk<CommandSender>;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"PeltorineTests.CommandSender";
        RegisterClassW(&windowClass);
        window_.reset(CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), this));
    }
    ~CommandSender()
    {
        window_.reset();
        UnregisterClassW(L"PeltorineTests.CommandSender", GetModuleHandleW(nullptr));
    }

    // What the control window answered to the message itself (TRUE: taken). The message names
    // this sender's window, or another one.
    LRESULT send(HWND control, const std::vector<std::uint8_t>& bytes, ULONG_PTR tag = kCommandRequestTag,
                 HWND named = nullptr)
    {
        reply.reset();
        confirmations = 0;
        COPYDATASTRUCT data{tag, static_cast<DWORD>(bytes.size()), const_cast<std::uint8_t*>(bytes.data())};
        return SendMessageW(control, WM_COPYDATA, reinterpret_cast<WPARAM>(named ? named : window_.get()),
                            reinterpret_cast<LPARAM>(&data));
    }
    // A request with this sender's nonce, unless it carries one of its own.
    LRESULT send(HWND control, CommandRequest request, HWND named = nullptr)
    {
        if (request.nonce.empty())
            request.nonce = nonce;
        return send(control, encodeCommandRequest(request), kCommandRequestTag, named);
    }

    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
    {
        if (message != WM_COPYDATA)
            return DefWindowProcW(window, message, wParam, lParam);
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data->dwData == kCommandConfirmTag) {
            ++confirmations;
            return confirmsNonce(data->lpData, data->cbData, nonce) ? TRUE : FALSE;
        }
        if (data->dwData == kCommandReplyTag)
            reply = decodeCommandReply(data->lpData, data->cbData, nonce);
        return TRUE;
    }

    HWND window() const { return window_.get(); }

    const std::wstring nonce = newCommandNonce();
    std::optional<CommandReply> reply;
    // How often the control window asked this window to confirm a request.
    int confirmations = 0;

private:
    UniqueWindow window_;
};
