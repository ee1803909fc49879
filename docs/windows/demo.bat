@echo off
rem Starts a virtual KVL-330 (firmware 1.02) and the updater beside the demo image.
cd /d "%~dp0"
start "Virtual KVL-330" kvl330-virtual.exe --version 1.02 --date-code 20230101 --reply-delay-us 1000 --busy-polls 2 --flash-dir flash
ping -n 2 127.0.0.1 >nul
start "" Kvl330UpdateProgram.exe
