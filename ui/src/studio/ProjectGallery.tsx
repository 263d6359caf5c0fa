import { useEffect, useId, useRef, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { EmptyState, LoadingState } from '../components/States';
import { t } from '../i18n/i18n';
import { ConfirmDialog } from '../library/ConfirmDialog';
import { Dialog } from '../library/Dialog';
import { queryKey } from '../state/queryKeys';
import { GALLERY_LIMIT, IMAGE_EXTENSIONS, isImagePath, moveItem, type StudioMediaItem } from './pipeline';
import type { StudioProject } from './records';

/** The widest image the gallery sends; wider crops are scaled down. */
const MAX_WIDTH = 2560;

interface Crop {
  x: number;
  y: number;
  w: number;
  h: number;
}
const WHOLE: Crop = { x: 0, y: 0, w: 100, h: 100 };

/** The cropped part of a loaded image as a data URL: WebP at 0.92, PNG where WebP can't be made. */
export function encodeCrop(img: HTMLImageElement, crop: Crop): string {
  const sx = (img.naturalWidth * crop.x) / 100;
  const sy = (img.naturalHeight * crop.y) / 100;
  const sw = Math.max(1, (img.naturalWidth * crop.w) / 100);
  const sh = Math.max(1, (img.naturalHeight * crop.h) / 100);
  const scale = Math.min(1, MAX_WIDTH / sw);
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(sw * scale));
  canvas.height = Math.max(1, Math.round(sh * scale));
  canvas.getContext('2d')?.drawImage(img, sx, sy, sw, sh, 0, 0, canvas.width, canvas.height);
  const webp = canvas.toDataURL('image/webp', 0.92);
  return webp.startsWith('data:image/webp') ? webp : canvas.toDataURL('image/png');
}

/** The gallery tab: up to twelve images, added through the crop dialog, ordered, one the cover. */
export function ProjectGallery({ project }: { project: StudioProject }) {
  const { commands, adapter } = useRuntime();
  const queryClient = useQueryClient();
  const projectKey = queryKey('studio_project_get', { projectId: project.id });
  const media = (project.media as StudioMediaItem[]).slice(0, GALLERY_LIMIT);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const [cropping, setCropping] = useState<string | null>(null);
  const [removing, setRemoving] = useState<StudioMediaItem | null>(null);
  const [announce, setAnnounce] = useState('');
  const dragFrom = useRef<number | null>(null);
  const full = project.media.length >= GALLERY_LIMIT;

  // Changes go through the cached project, so additions made one after another all stay. A read
  // of the project asked before a change (an upload event asks one) would answer after it with the
  // gallery as it was: it is dropped, and the project read again.
  const setMedia = (next: (media: StudioMediaItem[]) => StudioMediaItem[]) => {
    queryClient.setQueryData<StudioProject>(projectKey, (p) => (p ? { ...p, media: next(p.media as StudioMediaItem[]) } : p));
    void queryClient.invalidateQueries({ queryKey: projectKey, exact: true });
    void queryClient.invalidateQueries({ queryKey: queryKey('studio_projects_list') });
  };
  const run = (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    return work()
      .catch(setError)
      .finally(() => setBusy(false));
  };
  const arrange = (order: StudioMediaItem[], featured: string | null, moved?: number) =>
    run(async () => {
      const reply = (await commands.studio_media_arrange({ projectId: project.id, order: order.map((m) => m.id), ...(featured ? { featured } : {}) })) as StudioMediaItem[];
      // The gallery shows what the service answered, not the order that was asked for.
      setMedia(() => reply);
      if (moved != null) {
        const id = order[moved]?.id;
        const at = reply.findIndex((m) => m.id === id);
        if (at >= 0) setAnnounce(t('studio.gallery.moved', { n: at + 1 }));
      }
    });
  const move = (from: number, to: number) => {
    if (to < 0 || to >= media.length || from === to) return;
    void arrange(moveItem(media, from, to), null, Math.max(0, Math.min(media.length - 1, to)));
  };
  const added = (item: StudioMediaItem) => setMedia((media) => [...media, item]);
  const addPaths = (paths: string[]) =>
    run(async () => {
      // Several files dropped at once are added one after another, as they are.
      for (const path of paths) added((await commands.studio_media_add({ projectId: project.id, path })) as StudioMediaItem);
    });

  const onDrop = useRef<(paths: string[]) => void>(() => {});
  useEffect(() => {
    onDrop.current = (paths) => {
      const images = paths.filter(isImagePath).slice(0, Math.max(0, GALLERY_LIMIT - project.media.length));
      if (images.length === 1) setCropping(images[0]!);
      else if (images.length > 1) void addPaths(images);
    };
  });
  useEffect(() => adapter.onFileDrop((paths) => onDrop.current(paths)), [adapter]);

  const pick = () => {
    setError(null);
    commands
      .pick_file({ extensions: [...IMAGE_EXTENSIONS] })
      .then((path) => path && setCropping(path))
      .catch(setError);
  };
  const remove = (item: StudioMediaItem) => {
    setRemoving(null);
    void run(async () => {
      await commands.studio_media_remove({ projectId: project.id, mediaId: item.id });
      setMedia((media) => media.filter((m) => m.id !== item.id));
    });
  };

  return (
    <div className="studio-gallery">
      <h2>{t('studio.gallery.title')}</h2>
      <p className="muted">{t('studio.gallery.hint', { max: GALLERY_LIMIT })}</p>
      <div className="row">
        <button type="button" className="button button--primary" disabled={busy || full} onClick={pick}>
          {t('studio.gallery.add')}
        </button>
        {full && <span className="muted">{t('studio.gallery.full', { max: GALLERY_LIMIT })}</span>}
      </div>
      {error != null && <ErrorNotice error={error} />}
      {media.length === 0 ? (
        <EmptyState title={t('studio.gallery.empty')} />
      ) : (
        <>
          <p className="muted">{t('studio.gallery.dragHint')}</p>
          <ol className="studio-gallery__grid">
            {media.map((m, i) => {
              const name = m.caption ?? t('studio.gallery.image', { n: i + 1 });
              return (
                <li
                  key={m.id}
                  className="studio-gallery__item"
                  draggable={!busy}
                  onDragStart={(e) => {
                    dragFrom.current = i;
                    e.dataTransfer.effectAllowed = 'move';
                  }}
                  onDragOver={(e) => {
                    if (dragFrom.current != null) e.preventDefault();
                  }}
                  onDrop={(e) => {
                    e.preventDefault();
                    const from = dragFrom.current;
                    dragFrom.current = null;
                    if (from != null) move(from, i);
                  }}
                  onDragEnd={() => {
                    dragFrom.current = null;
                  }}
                >
                  <img src={m.url} alt={name} />
                  <div className="studio-gallery__meta">
                    <span>{name}</span>
                    {m.featured && <span className="studio-badge">{t('studio.gallery.cover')}</span>}
                  </div>
                  <div className="studio-gallery__actions">
                    <button type="button" className="button button--quiet" disabled={busy || i === 0} onClick={() => move(i, i - 1)} aria-label={`${t('studio.gallery.earlier')}: ${name}`}>
                      ←
                    </button>
                    <button type="button" className="button button--quiet" disabled={busy || i === media.length - 1} onClick={() => move(i, i + 1)} aria-label={`${t('studio.gallery.later')}: ${name}`}>
                      →
                    </button>
                    {!m.featured && (
                      <button type="button" className="button button--quiet" disabled={busy} onClick={() => void arrange(media, m.id)} aria-label={`${t('studio.gallery.makeCover')}: ${name}`}>
                        {t('studio.gallery.makeCover')}
                      </button>
                    )}
                    <button type="button" className="button button--quiet" disabled={busy} onClick={() => setRemoving(m)} aria-label={`${t('studio.gallery.remove')}: ${name}`}>
                      ✕
                    </button>
                  </div>
                </li>
              );
            })}
          </ol>
        </>
      )}
      <p className="visually-hidden" aria-live="polite">
        {announce}
      </p>
      {cropping && (
        <CropDialog
          path={cropping}
          addError={error}
          onClose={() => setCropping(null)}
          onAdd={(data) =>
            run(async () => {
              const item = (await commands.studio_media_add({ projectId: project.id, path: cropping, ...(data ? { data } : {}) })) as StudioMediaItem;
              added(item);
              setCropping(null);
            })
          }
        />
      )}
      {removing && (
        <ConfirmDialog title={t('studio.gallery.remove')} confirmLabel={t('studio.gallery.remove')} danger onConfirm={() => remove(removing)} onClose={() => setRemoving(null)}>
          <p>{t('studio.gallery.removeConfirm')}</p>
        </ConfirmDialog>
      )}
    </div>
  );
}

// `addError`: why the last add failed; shown here, since the dialog covers the gallery's own notice.
function CropDialog({
  path,
  addError,
  onAdd,
  onClose,
}: {
  path: string;
  addError: unknown;
  onAdd: (data: string | null) => Promise<void>;
  onClose: () => void;
}) {
  const { commands } = useRuntime();
  const [url, setUrl] = useState<string | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [crop, setCrop] = useState<Crop>(WHOLE);
  const [busy, setBusy] = useState(false);
  const img = useRef<HTMLImageElement>(null);
  const id = useId();
  useEffect(() => {
    let live = true;
    commands
      .studio_media_read({ path })
      .then((dataUrl) => live && setUrl(dataUrl))
      .catch((e: unknown) => live && setError(e));
    return () => {
      live = false;
    };
  }, [commands, path]);
  // The service takes no AVIF: such an image is always re-encoded here.
  const avif = (url ?? '').startsWith('data:image/avif') || /\.avif$/i.test(path);
  const whole = crop.x === 0 && crop.y === 0 && crop.w === 100 && crop.h === 100;
  const set = (key: keyof Crop, value: number) =>
    setCrop((c) => {
      const next = { ...c, [key]: Math.max(0, Math.min(100, Number.isFinite(value) ? value : 0)) };
      next.w = Math.max(1, Math.min(next.w, 100 - next.x));
      next.h = Math.max(1, Math.min(next.h, 100 - next.y));
      return next;
    });
  const add = (edited: boolean) => {
    if (!img.current) return;
    setBusy(true);
    const data = edited || avif ? encodeCrop(img.current, edited ? crop : WHOLE) : null;
    void onAdd(data).finally(() => setBusy(false));
  };
  return (
    <Dialog
      title={t('studio.crop.title')}
      onClose={onClose}
      wide
      actions={
        <>
          <button type="button" className="button button--quiet" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="button" disabled={!url || busy} onClick={() => add(false)}>
            {t('studio.crop.keep')}
          </button>
          <button type="button" className="button button--primary" disabled={!url || busy || whole} onClick={() => add(true)}>
            {t('studio.crop.apply')}
          </button>
        </>
      }
    >
      {error != null && <ErrorNotice error={error} />}
      {addError != null && <ErrorNotice error={addError} />}
      {!url && error == null && <LoadingState />}
      {url && (
        <div className="studio-crop">
          <div className="studio-crop__frame">
            <img ref={img} src={url} alt={t('studio.crop.preview')} />
            <span className="studio-crop__box" aria-hidden="true" style={{ left: `${crop.x}%`, top: `${crop.y}%`, width: `${crop.w}%`, height: `${crop.h}%` }} />
          </div>
          <div className="studio-crop__fields">
            {(
              [
                ['x', 'studio.crop.left'],
                ['y', 'studio.crop.top'],
                ['w', 'studio.crop.width'],
                ['h', 'studio.crop.height'],
              ] as const
            ).map(([key, label]) => (
              <div key={key}>
                <label htmlFor={`${id}-${key}`}>{t(label)}</label>
                <input id={`${id}-${key}`} className="input" type="number" min={0} max={100} value={Math.round(crop[key])} onChange={(e) => set(key, Number(e.target.value))} />
              </div>
            ))}
            <button type="button" className="button button--quiet" onClick={() => setCrop(WHOLE)}>
              {t('studio.crop.reset')}
            </button>
          </div>
          {avif && <p className="muted">{t('studio.crop.avif')}</p>}
        </div>
      )}
    </Dialog>
  );
}
