// Where a video of the given size shows inside its element when it is fitted with its aspect
// kept (object-fit: contain), and pointer positions as fractions of that picture.

export function fittedPicture(box, videoWidth, videoHeight) {
  if (!(videoWidth > 0 && videoHeight > 0 && box.width > 0 && box.height > 0)) {
    return {left: box.left, top: box.top, width: box.width, height: box.height};
  }
  const scale = Math.min(box.width / videoWidth, box.height / videoHeight);
  const width = videoWidth * scale, height = videoHeight * scale;
  return {left: box.left + (box.width - width) / 2, top: box.top + (box.height - height) / 2, width, height};
}

// The fraction of the picture under a client position; inside is false over the letterbox.
export function pictureFraction(clientX, clientY, picture) {
  const x = picture.width > 0 ? (clientX - picture.left) / picture.width : 0;
  const y = picture.height > 0 ? (clientY - picture.top) / picture.height : 0;
  const inside = x >= 0 && x <= 1 && y >= 0 && y <= 1;
  return {x: Math.min(1, Math.max(0, x)), y: Math.min(1, Math.max(0, y)), inside};
}
