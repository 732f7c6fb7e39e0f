// Reading pixels: the index and colour under the mouse pointer, where a
// finger touches, or, with the picture focused, at a mark the arrow keys
// move; and the palette strip's entries the same way.
import { t } from './i18n.js';
import { hexColour } from './view.js';

const STEPS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

const clamp = (value, most) => Math.min(most, Math.max(0, value));

export class Cursor {
  #view;
  #scroller;
  #pointer;
  #mark;
  #strip;
  #stripMark;
  // The pixel read by touch or by the keyboard, marked on the stage, since
  // no pointer shows where it is: {x, y} of the picture, or null.
  #at = null;

  // `view` is the viewer's PictureView; `elements`: {scroller, pointer,
  // mark, strip, stripMark}.
  constructor(view, { scroller, pointer, mark, strip, stripMark }) {
    this.#view = view;
    this.#scroller = scroller;
    this.#pointer = pointer;
    this.#mark = mark;
    this.#strip = strip;
    this.#stripMark = stripMark;
    view.onDraw = () => this.#place();

    scroller.addEventListener('pointermove', (event) => {
      if (event.pointerType !== 'touch') this.#readPointer(event);
    });
    // A touch reads the pixel where it lands and leaves it marked, as the
    // finger hides it; dragging scrolls as ever.
    scroller.addEventListener('pointerdown', (event) => {
      if (event.pointerType !== 'touch') return;
      const pixel = this.#readPointer(event);
      this.#at = pixel ? { x: pixel.x, y: pixel.y } : null;
      this.#place();
    });
    scroller.addEventListener('pointerleave', (event) => {
      if (event.pointerType !== 'touch') this.#say(null, null);
    });
    // The arrow keys move the pixel read by one, by ten with Shift, and
    // scroll the picture to keep it in view.
    scroller.addEventListener('keydown', (event) => {
      const step = STEPS[event.key];
      const picture = view.picture;
      if (!step || !picture || event.altKey || event.ctrlKey || event.metaKey) return;
      event.preventDefault();
      const by = event.shiftKey ? 10 : 1;
      this.#at = this.#at
        ? { x: clamp(this.#at.x + step[0] * by, picture.width - 1), y: clamp(this.#at.y + step[1] * by, picture.height - 1) }
        : view.firstPixelInView();
      view.reveal(this.#at.x, this.#at.y);
      this.#readMark();
    });
    scroller.addEventListener('focus', () => {
      if (!view.picture) return;
      this.#at ??= view.firstPixelInView();
      this.#readMark();
    });

    const readStrip = (event) => {
      if (!view.picture) return;
      const index = clamp(Math.floor((event.offsetX / strip.clientWidth) * 256), 255);
      this.#say(t('stripPointer', { index, colour: hexColour(view.picture.colours, index) }), index);
    };
    strip.addEventListener('pointermove', readStrip);
    strip.addEventListener('pointerdown', readStrip);
    strip.addEventListener('pointerleave', (event) => {
      if (event.pointerType !== 'touch') this.#say(null, null);
    });
  }

  // A new picture, or none: nothing is read on it yet.
  reset() {
    this.#at = null;
    this.#place();
    this.renderWords();
  }

  renderWords() {
    if (!this.#pointer.dataset.pointing) this.#pointer.textContent = t('pointerHint');
  }

  #describe(pixel) {
    return t('pointer', { ...pixel, colour: hexColour(this.#view.picture.colours, pixel.index) });
  }

  // Says `text` (null: the hint) and marks entry `index` (null: none) in the strip.
  #say(text, index) {
    this.#pointer.textContent = text ?? t('pointerHint');
    if (text) this.#pointer.dataset.pointing = 'yes';
    else delete this.#pointer.dataset.pointing;
    this.#stripMark.hidden = index === null;
    if (index !== null) this.#stripMark.style.left = `${((index + 0.5) / 256) * 100}%`;
  }

  #place() {
    const mark = this.#mark;
    mark.hidden = !this.#at || !this.#view.picture;
    if (mark.hidden) return;
    const { left, top } = this.#view.origin();
    const { zoom } = this.#view;
    Object.assign(mark.style, {
      left: `${left + this.#at.x * zoom}px`,
      top: `${top + this.#at.y * zoom}px`,
      width: `${Math.max(zoom, 1)}px`,
      height: `${Math.max(zoom, 1)}px`,
    });
  }

  #readMark() {
    const pixel = this.#view.pixelOf(this.#at.x, this.#at.y);
    this.#say(this.#describe(pixel), pixel.index);
    this.#place();
  }

  #readPointer(event) {
    const box = this.#scroller.getBoundingClientRect();
    const pixel = this.#view.pixelAt(event.clientX - box.left, event.clientY - box.top);
    if (pixel) this.#say(this.#describe(pixel), pixel.index);
    else this.#say(null, null);
    return pixel;
  }
}
