// Draws a picture's indices through its colours, pixel-exact: every device
// pixel of the canvas takes the colour of the one picture pixel under it
// (nearest neighbour, never blended). Only the part in view is drawn, into a
// canvas the size of the stage, so a picture of any size that fits in memory
// shows without a canvas of its size.

// Each colour as one little-endian RGBA word, opaque.
export function colourWords(colours) {
  const words = new Uint32Array(256);
  for (let i = 0; i < 256; i++) {
    words[i] = (0xff << 24) | (colours[3 * i + 2] << 16) | (colours[3 * i + 1] << 8) | colours[3 * i];
  }
  return words;
}

export function hexColour(colours, index) {
  const hex = (v) => v.toString(16).padStart(2, '0');
  return `#${hex(colours[3 * index])}${hex(colours[3 * index + 1])}${hex(colours[3 * index + 2])}`.toUpperCase();
}

// The largest whole zoom at which the picture fits the stage, or the
// fraction below 1 that makes it fit.
export function fitZoom(width, height, stageWidth, stageHeight) {
  if (width === 0 || height === 0) return 1;
  const scale = Math.min(stageWidth / width, stageHeight / height);
  return scale >= 1 ? Math.min(8, Math.floor(scale)) : scale;
}

// The index of picture pixel (x, y). A damaged file's picture holds only the
// rows its bytes reach, `indices` shorter than width x height: the rest are
// index 0, as every decoder of ours shows them.
export function indexAt(picture, x, y) {
  const at = y * picture.width + x;
  return at < picture.indices.length ? picture.indices[at] : 0;
}

// Draws into `canvas` a `width` x `height` region of the picture seen at
// `zoom`, whose top-left corner sits at (left, top) in CSS pixels of the
// region (negative when scrolled past).
function drawRegion(canvas, picture, words, zoom, left, top, ratio) {
  const context = canvas.getContext('2d');
  const image = context.createImageData(canvas.width, canvas.height);
  const out = new Uint32Array(image.data.buffer);
  const { width, height, indices } = picture;
  if (indices.byteLength <= width * height && width > 0) {
    const missing = words[0];
    const columns = new Float64Array(canvas.width);
    for (let x = 0; x < canvas.width; x++) {
      const px = Math.floor((x / ratio - left) / zoom);
      columns[x] = px >= 0 && px < width ? px : -1;
    }
    for (let y = 0; y < canvas.height; y++) {
      const py = Math.floor((y / ratio - top) / zoom);
      if (py < 0 || py >= height) continue;
      const row = py * width;
      const line = y * canvas.width;
      if (row + width <= indices.length) {
        for (let x = 0; x < canvas.width; x++) {
          const px = columns[x];
          if (px >= 0) out[line + x] = words[indices[row + px]];
        }
      } else {
        for (let x = 0; x < canvas.width; x++) {
          const px = columns[x];
          if (px >= 0) out[line + x] = row + px < indices.length ? words[indices[row + px]] : missing;
        }
      }
    }
  }
  context.putImageData(image, 0, 0);
}

export class PictureView {
  constructor({ scroller, spacer, canvas }) {
    Object.assign(this, { scroller, spacer, canvas });
    this.picture = null;
    this.zoomSetting = 'fit';
    this.pending = false;
    this.onDraw = () => {};
    scroller.addEventListener('scroll', () => this.render());
    new ResizeObserver(() => this.layout()).observe(scroller);
  }

  show(picture) {
    this.picture = picture;
    this.words = picture ? colourWords(picture.colours) : null;
    this.scroller.scrollTo(0, 0);
    this.layout();
  }

  recolour() {
    if (this.picture) this.words = colourWords(this.picture.colours);
    this.render();
  }

  setZoom(setting) {
    this.zoomSetting = setting;
    this.layout();
  }

  get zoom() {
    if (!this.picture) return 1;
    if (this.zoomSetting !== 'fit') return Number(this.zoomSetting);
    return fitZoom(this.picture.width, this.picture.height, this.scroller.clientWidth, this.scroller.clientHeight);
  }

  layout() {
    const zoom = this.zoom;
    const width = this.picture ? this.picture.width * zoom : 0;
    const height = this.picture ? this.picture.height * zoom : 0;
    this.spacer.style.width = `${width}px`;
    this.spacer.style.height = `${height}px`;
    this.render();
  }

  // Drawn once a frame at most, however many scroll events come.
  render() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => {
      this.pending = false;
      this.draw();
    });
  }

  // Where the picture's top-left corner is in the stage, in CSS pixels:
  // centred while it is smaller than the stage.
  origin() {
    const zoom = this.zoom;
    const { clientWidth, clientHeight, scrollLeft, scrollTop } = this.scroller;
    const { width, height } = this.picture;
    return {
      left: width * zoom < clientWidth ? Math.floor((clientWidth - width * zoom) / 2) : -scrollLeft,
      top: height * zoom < clientHeight ? Math.floor((clientHeight - height * zoom) / 2) : -scrollTop,
    };
  }

  draw() {
    const ratio = window.devicePixelRatio || 1;
    const { clientWidth, clientHeight } = this.scroller;
    const canvas = this.canvas;
    canvas.style.width = `${clientWidth}px`;
    canvas.style.height = `${clientHeight}px`;
    canvas.width = Math.round(clientWidth * ratio);
    canvas.height = Math.round(clientHeight * ratio);
    if (!this.picture) {
      canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
      return;
    }
    const { left, top } = this.origin();
    // For tests and tools: where picture pixel (0, 0) is drawn, and how large.
    Object.assign(canvas.dataset, { left, top, zoom: this.zoom, ratio });
    drawRegion(canvas, this.picture, this.words, this.zoom, left, top, ratio);
    this.onDraw();
  }

  // The picture pixel under a point of the stage (CSS pixels from its
  // top-left corner), or null.
  pixelAt(x, y) {
    if (!this.picture) return null;
    const { left, top } = this.origin();
    const zoom = this.zoom;
    const px = Math.floor((x - left) / zoom);
    const py = Math.floor((y - top) / zoom);
    const { width, height } = this.picture;
    if (px < 0 || py < 0 || px >= width || py >= height) return null;
    return this.pixelOf(px, py);
  }

  pixelOf(x, y) {
    return { x, y, index: indexAt(this.picture, x, y) };
  }

  // The top-left picture pixel of those in view.
  firstPixelInView() {
    const { left, top } = this.origin();
    const zoom = this.zoom;
    const clamp = (v, most) => Math.min(most, Math.max(0, v));
    return {
      x: clamp(Math.ceil(-left / zoom), this.picture.width - 1),
      y: clamp(Math.ceil(-top / zoom), this.picture.height - 1),
    };
  }

  // Scrolls the least that brings picture pixel (x, y) into view.
  reveal(x, y) {
    const zoom = this.zoom;
    const { left, top } = this.origin();
    const { clientWidth, clientHeight } = this.scroller;
    const [x0, y0] = [left + x * zoom, top + y * zoom];
    const size = Math.max(zoom, 1);
    let dx = 0;
    let dy = 0;
    if (x0 < 0) dx = x0;
    else if (x0 + size > clientWidth) dx = x0 + size - clientWidth;
    if (y0 < 0) dy = y0;
    else if (y0 + size > clientHeight) dy = y0 + size - clientHeight;
    if (dx || dy) this.scroller.scrollBy(dx, dy);
  }
}

// A thumbnail at most `size` x `size`, keeping the picture's shape: a small
// picture grows by a whole factor, a large one is sampled at the nearest pixel.
export function drawThumbnail(canvas, picture, size = 128) {
  const { width, height, indices } = picture;
  const fit = size / Math.max(width, height, 1);
  const scale = fit >= 1 ? Math.floor(fit) : fit;
  canvas.width = Math.max(1, Math.round(width * scale));
  canvas.height = Math.max(1, Math.round(height * scale));
  const context = canvas.getContext('2d');
  const image = context.createImageData(canvas.width, canvas.height);
  const out = new Uint32Array(image.data.buffer);
  const words = colourWords(picture.colours);
  if (width > 0 && height > 0) {
    for (let y = 0; y < canvas.height; y++) {
      const py = Math.min(height - 1, Math.floor(y / scale));
      for (let x = 0; x < canvas.width; x++) {
        out[y * canvas.width + x] = words[indexAt(picture, Math.min(width - 1, Math.floor(x / scale)), py)];
      }
    }
  }
  context.putImageData(image, 0, 0);
}
