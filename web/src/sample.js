// The bundled sample, so that a first visitor can try the page without files
// of their own: samples/vemlot.ECG and its palette, carried deflated in the
// page (see build.mjs) and inflated only when asked for.
import { unzlibSync } from 'fflate';

import { ecg, epl } from 'sample-files';

// One fixed time, so that the sample taken twice is the same file, not two.
const SAMPLE_TIME = Date.UTC(2025, 0, 1);

const inflate = (base64) => unzlibSync(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));

export function sampleFiles() {
  return [
    new File([inflate(ecg)], 'vemlot.ECG', { lastModified: SAMPLE_TIME }),
    new File([inflate(epl)], 'vemlot.EPL', { lastModified: SAMPLE_TIME }),
  ];
}
