// The colour board (tests/support/colour_board.h) as the web client's page decoded it: a page
// script that reads the picture back through a canvas, and the check of what it reported.
#pragma once

#include <string>
#include <vector>

#include "foundation/json_value.h"
#include "tests/support/colour_board.h"

namespace brindle::test {

// An expression for the web client's page: the picture's size, the frames so far, the key frames
// the receiver decoded, and the colour (0xRRGGBB) at each quadrant middle.
inline std::string BoardPictureScript() {
  std::string script = R"((async () => {
  const video = document.getElementById('screen');
  const pc = brindleViewer.session.pc;
  let keyFrames = -1;
  if (pc) (await pc.getStats()).forEach((r) => { if (r.type === 'inbound-rtp' && r.kind === 'video') keyFrames = r.keyFramesDecoded; });
  const picture = {w: video.videoWidth, h: video.videoHeight, frames: video.getVideoPlaybackQuality().totalVideoFrames,
                   keyFrames, colours: []};
  if (!picture.w) return picture;
  const canvas = document.createElement('canvas');
  canvas.width = picture.w;
  canvas.height = picture.h;
  const context = canvas.getContext('2d', {willReadFrequently: true});
  context.drawImage(video, 0, 0);
  for (const [x, y] of POINTS) {
    const d = context.getImageData(Math.floor(x * picture.w), Math.floor(y * picture.h), 1, 1).data;
    picture.colours.push((d[0] << 16) | (d[1] << 8) | d[2]);
  }
  return picture;
})())";
  script.replace(script.find("POINTS"), 6, ColourBoard::MiddlesJson());
  return script;
}

// Every quadrant's colour within `tolerance` on each channel.
inline bool PictureShowsTheBoard(JsonRef picture, int tolerance) {
  std::vector<unsigned long> seen;
  JsonRef colours = GetJsonMember(picture, "colours");
  for (std::size_t i = 0; i < GetJsonSize(colours); ++i) {
    seen.push_back(static_cast<unsigned long>(ReadJsonInt64(JsonRef(colours->elements[i].get()), -1)));
  }
  return ColourBoard::ShowsAll(seen, tolerance);
}

}  // namespace brindle::test
