#include "MainWindow.h"
#include "X11SizeHints.h"

MainWindow::MainWindow()
    : juce::DocumentWindow ("KVL-330 update program", juce::Colour (0xFFEAEAEA), 0, true)
{
    auto content = std::make_unique<MainComponent>();
    mainComponent = content.get();
    content->setSize (404, 126);
    setContentOwned (content.release(), true);
    setResizable (false, false);
    centreWithSize (getContentComponent()->getWidth() + 2,
                    getContentComponent()->getHeight() + getTitleBarHeight() + 2);
    setAlwaysOnTop (true);
    setUsingNativeTitleBar (true);
    setVisible (true);
    pinSizeForWindowManager();
}

void MainWindow::closeButtonPressed()
{
    mainComponent->closeApplication();
}

void MainWindow::resized()
{
    juce::DocumentWindow::resized();
    pinSizeForWindowManager();
}

void MainWindow::moved()
{
    juce::DocumentWindow::moved();
    pinSizeForWindowManager();
}

void MainWindow::pinSizeForWindowManager()
{
    // JUCE rewrites the size hints without their limits whenever it moves the
    // window, which lets a window manager resize it; put the limits back once
    // JUCE has finished.
    juce::Component::SafePointer<MainWindow> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis != nullptr)
            if (auto* peer = safeThis->getPeer())
                pinX11WindowSize (peer->getNativeHandle(), peer->getBounds().getWidth(), peer->getBounds().getHeight());
    });
}
