// The viewer: the picture shown, its name and size, the palette that
// serves it and the choice of another, its 256 colours in a strip, and the
// zoom. It draws only when the picture shown or its colours change, never
// because another picture was decoded.
import { t } from './i18n.js';
import { isPaletteCandidate } from './intake.js';
import { PictureView } from './view.js';

const SOURCE_TEXTS = {
  companion: 'sourceCompanion',
  default: 'sourceDefault',
  chosen: 'sourceChosen',
  grey: 'sourceGrey',
  none: 'sourceNone',
};

export class Viewer {
  #elements;
  #album;
  #picture = null;
  #optionsStale = true;

  // `elements`: {viewer, name, size, canvas, scroller, spacer, strip,
  // source, choice, savePng, useForAll, zoom}. `onChoosePalette(picture,
  // choice)` is told the user's choice for the picture shown ('found',
  // 'grey' or a file), `onUseForAll(picture)` that it is to serve them all.
  constructor(elements, album, { onChoosePalette, onUseForAll }) {
    this.#elements = elements;
    this.#album = album;
    this.view = new PictureView({ scroller: elements.scroller, spacer: elements.spacer, canvas: elements.canvas });
    elements.zoom.addEventListener('change', () => this.view.setZoom(elements.zoom.value));
    elements.choice.addEventListener('change', () => {
      const { value } = elements.choice;
      const choice = value === 'found' || value === 'grey' ? value : this.#album.fileById(Number(value));
      if (this.#picture && choice) onChoosePalette(this.#picture, choice);
    });
    elements.useForAll.addEventListener('click', () => {
      if (this.#picture) onUseForAll(this.#picture);
    });
  }

  get picture() {
    return this.#picture;
  }

  // Shows `picture` (null: none), from its top-left corner.
  show(picture) {
    this.#picture = picture;
    this.#elements.viewer.hidden = !picture;
    if (picture) {
      this.#renderText();
      this.#renderStrip();
    }
    this.view.show(picture);
  }

  // The picture shown has new colours.
  recolour() {
    if (!this.#picture) return;
    this.view.recolour();
    this.#renderStrip();
    this.#renderText();
  }

  // Files came or went: the palettes to choose from may have changed.
  filesChanged() {
    this.#optionsStale = true;
    if (this.#picture) this.#renderText();
  }

  // Pictures came or went: "Use for all pictures" shows while there are several.
  refresh() {
    if (this.#picture) this.#renderText();
  }

  renderWords() {
    this.#optionsStale = true;
    if (this.#picture) this.#renderText();
  }

  // Brings the viewer up where a thumbnail far down a gallery left it out
  // of sight.
  bringIntoView() {
    const box = this.#elements.viewer.getBoundingClientRect();
    if (box.top < 0 || box.top > window.innerHeight / 2) this.#elements.viewer.scrollIntoView({ block: 'start' });
  }

  // The focus on the picture itself, where the arrow keys read its pixels;
  // it is in view already.
  focusPicture() {
    this.#elements.scroller.focus({ preventScroll: true });
  }

  #renderText() {
    const picture = this.#picture;
    const elements = this.#elements;
    const { path } = picture.entry;
    const origin = path.includes('/') ? '' : this.#album.originOf(picture);
    elements.name.textContent = origin ? `${path} (${origin})` : path;
    elements.size.textContent = t('size', { width: picture.width, height: picture.height });
    elements.canvas.setAttribute('aria-label', t('viewLabel', { name: path }));
    elements.scroller.setAttribute('aria-label', t('stageLabel'));
    elements.strip.setAttribute('aria-label', t('stripLabel'));
    const { served } = picture;
    elements.source.textContent = t(SOURCE_TEXTS[served.source] ?? 'sourceNone', { name: served.file?.path });
    if (this.#optionsStale) {
      const options = [new Option(t('choiceFound'), 'found'), new Option(t('choiceGrey'), 'grey')];
      for (const f of this.#album.files.filter(isPaletteCandidate)) options.push(new Option(f.path, String(f.id)));
      elements.choice.replaceChildren(...options);
      this.#optionsStale = false;
    }
    elements.choice.value = typeof picture.choice === 'string' ? picture.choice : String(picture.choice.id);
    elements.savePng.disabled = false;
    elements.useForAll.hidden = this.#album.pictures.size < 2;
  }

  #renderStrip() {
    const context = this.#elements.strip.getContext('2d');
    const image = context.createImageData(256, 1);
    const { colours } = this.#picture;
    for (let i = 0; i < 256; i++) image.data.set([colours[3 * i], colours[3 * i + 1], colours[3 * i + 2], 255], 4 * i);
    context.putImageData(image, 0, 0);
  }
}
