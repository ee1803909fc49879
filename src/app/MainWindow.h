// The single top-level window: fixed size, always on top, native title bar
// without buttons; a close request runs the main component's close path.
#pragma once

#include "platform/WindowSizeHints.h"
#include "screen/MainComponent.h"

#include <memory>

class MainWindow : public juce::DocumentWindow
{
public:
    MainWindow();
    ~MainWindow() override = default;

    void closeButtonPressed() override;

private:
    MainComponent* mainComponent = nullptr;   // owned by the window as its content
    std::unique_ptr<WindowSizeHints> sizeHints;
};
