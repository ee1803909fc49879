// The single top-level window: fixed size, always on top, native title bar
// without buttons; a close request runs the main component's close path,
// except while a transfer makes progress.
#pragma once

#include "platform/CloseRequestPastMenus.h"
#include "platform/WindowSizeHints.h"
#include "screen/MainComponent.h"

#include <memory>

class MainWindow : public juce::DocumentWindow
{
public:
    MainWindow();
    ~MainWindow() override = default;

    /** A close request: it waits while a transfer makes progress. */
    void closeButtonPressed() override;
    bool closeWouldCutTransfer() const;

private:
    MainComponent* mainComponent = nullptr;   // owned by the window as its content
    std::unique_ptr<WindowSizeHints> sizeHints;
    std::unique_ptr<CloseRequestPastMenus> closePastMenus;
};
