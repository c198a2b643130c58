#pragma once

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/CloudConfig/PLUpdateConfig.h"
#include "KXPelorin/Main/Common/PLViewController.h"

// Offers an approved update: caches the configuration's pictures, picks the carousel or the
// release-notes layout, shows the content in a borderless modal window over the main window and
// carries out the answer. "Next time" on a forced update also closes the application.
class PLUpdateDialog {
public:
    using Terminator = std::function<void()>;

    static PLUpdateDialog& shareInstance();

    PLUpdateDialog(const PLUpdateDialog&) = delete;
    PLUpdateDialog& operator=(const PLUpdateDialog&) = delete;

    // Local paths of the cached pictures of the latest configuration that listed any, in its
    // order. Thread-safe.
    std::vector<std::string> pictures() const;
    void setPictures(std::vector<std::string> pictures);

    // Called on a background queue: returns once every picture is cached or has failed; the
    // window opens later from the main queue.
    void showUpdateDlg(const PLUpdateConfig& config);

    // The picture cache: Kexora/Slide in the user's application-support folder; empty when the
    // layout has none.
    static std::filesystem::path slideFolder();
    // The cache file of a picture address: the MD5 of the address without surrounding blanks.
    static std::string cacheNameFor(const std::string& address);

    // Main thread.
    std::shared_ptr<PLViewController> container() const { return container_; }
    // The modal window while the dialog is up, else null.
    QWidget* window() const { return window_; }
    bool isPresented() const;
    void dismiss();

    // How the application is asked to quit; null restores the shell's terminate handler.
    static void setTerminatorForTesting(Terminator terminator);

private:
    PLUpdateDialog() = default;
    // Fetches the pictures not yet cached, then runs `then`; nothing waits for the downloads (the
    // exit aborts them and drops `then`).
    void downloadPic(const PLUpdateConfig& config, std::function<void()> then);
    void show(QWidget* content, bool fillParent);
    void present(std::shared_ptr<PLViewController> controller);
    void confirm(const PLUpdateConfig& config);
    void cancel(const PLUpdateConfig& config);

    mutable std::mutex mutex_;
    std::vector<std::string> pictures_;
    std::shared_ptr<PLViewController> container_;
    QPointer<QWidget> window_;
};
