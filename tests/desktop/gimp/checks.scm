; The GIMP plug-in's checks as a script drives GIMP: each is one procedure,
; run by a -b of its own (gimp_test.sh), so that one that fails is reported
; and the rest still run in the same GIMP.

; Opens `picture` by name as GIMP's File > Open does, and exports it as the
; PNG `png`, whose pixels the test compares with ecgconv's.
(define (vemlot-open picture png)
  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE picture picture)))
         (drawable (car (gimp-image-get-active-drawable image))))
    (if (not (= (car (gimp-image-base-type image)) INDEXED)) (error "not opened as an indexed image"))
    (file-png-save-defaults RUN-NONINTERACTIVE image drawable png png)
    (gimp-image-delete image)))

; Opens `from` (an ECG picture or a PNG) and exports it by name as `to`, as
; File > Export As does, with replace-palette as given.
(define (vemlot-export from to replace-palette)
  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE from from)))
         (drawable (car (gimp-image-get-active-drawable image))))
    (file-ecg-save RUN-NONINTERACTIVE image drawable to to replace-palette)
    (gimp-image-delete image)))

; The same through GIMP's generic save, which knows the plug-in by the name's
; extension and passes no replace-palette.
(define (vemlot-save-as from to)
  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE from from)))
         (drawable (car (gimp-image-get-active-drawable image))))
    (gimp-file-save RUN-NONINTERACTIVE image drawable to to)
    (gimp-image-delete image)))

; `picture` with colour map entries 1, 2 and 5 moved off the machine's
; lattice, exported both as the PNG `png` and as the ECG picture `to`.
(define (vemlot-off-lattice picture png to)
  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE picture picture)))
         (drawable (car (gimp-image-get-active-drawable image)))
         (colours (gimp-image-get-colormap image))
         (map (cadr colours)))
    (vector-set! map 3 1)
    (vector-set! map 7 130)
    (vector-set! map 17 250)
    (gimp-image-set-colormap image (car colours) map)
    (file-png-save-defaults RUN-NONINTERACTIVE image drawable png png)
    (gimp-file-save RUN-NONINTERACTIVE image drawable to to)
    (gimp-image-delete image)))

; A new image of `type` (RGB or GRAY), which an ECG picture cannot be.
(define (vemlot-export-new type to)
  (let* ((image (car (gimp-image-new 4 4 type)))
         (layer (car (gimp-layer-new image 4 4 (if (= type RGB) RGB-IMAGE GRAY-IMAGE) "pixels" 100
                                     LAYER-MODE-NORMAL))))
    (gimp-image-insert-layer image layer 0 0)
    (gimp-file-save RUN-NONINTERACTIVE image layer to to)
    (gimp-image-delete image)))
