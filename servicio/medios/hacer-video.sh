#!/usr/bin/env bash
# Makes the demonstration video of the catalogue (nimbara.webm) with GStreamer
# (Debian: gstreamer1.0-tools, gstreamer1.0-plugins-good). The result is kept in
# the repository, so building the service needs none of this.
set -euo pipefail
cd "$(dirname "$0")"
gst-launch-1.0 -q videotestsrc pattern=ball motion=sweep background-color=0xff101826 foreground-color=0xff35c8e0 \
    num-buffers=96 ! video/x-raw,width=480,height=270,framerate=24/1 \
    ! textoverlay text="Nimbara 3.1 — demostración" font-desc="Sans 18" valignment=bottom \
    ! videoconvert ! vp8enc deadline=1 target-bitrate=150000 keyframe-max-dist=48 \
    ! webmmux ! filesink location=nimbara.webm
