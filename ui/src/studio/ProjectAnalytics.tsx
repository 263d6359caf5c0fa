import { useId, useState } from 'react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useRuntime } from '../app/RuntimeContext';
import { FIX_ACTIONS } from '../components/ErrorNotice';
import { ErrorState, LoadingState } from '../components/States';
import { formatNumber, formatRegion, t } from '../i18n/i18n';
import type { IpcError } from '../ipc/errors';
import { queryKey } from '../state/queryKeys';
import { countryName, ratingBars, type StudioAnalytics } from './pipeline';
import type { StudioProject } from './records';

const PERIODS = [7, 30, 90] as const;

/** A row of labelled horizontal bars, each as wide as its share of the largest. */
function Bars({ rows, label }: { rows: { key: string; label: string; value: number }[]; label: string }) {
  const max = Math.max(1, ...rows.map((r) => r.value));
  return (
    <ul className="studio-bars" aria-label={label}>
      {rows.map((r) => (
        <li key={r.key}>
          <span className="studio-bars__label">{r.label}</span>
          <span className="studio-bars__track" aria-hidden="true">
            <span className="studio-bars__fill" style={{ width: `${(r.value / max) * 100}%` }} />
          </span>
          <span className="studio-bars__value">{formatNumber(r.value)}</span>
        </li>
      ))}
    </ul>
  );
}

/** Downloads and installs per day as two lines; the table beside it holds the same figures. */
function DailyChart({ data }: { data: StudioAnalytics }) {
  const points = data.series;
  const max = Math.max(1, ...points.map((p) => Math.max(p.downloads, p.uniqueInstalls)));
  const width = 720;
  const height = 160;
  const x = (i: number) => (points.length <= 1 ? width / 2 : (i / (points.length - 1)) * width);
  const y = (v: number) => height - (v / max) * (height - 8);
  const line = (pick: (p: StudioAnalytics['series'][number]) => number) => points.map((p, i) => `${x(i).toFixed(1)},${y(pick(p)).toFixed(1)}`).join(' ');
  return (
    <svg className="studio-chart" viewBox={`0 0 ${width} ${height}`} role="img" aria-label={t('studio.analytics.chart', { from: data.from, to: data.to })} preserveAspectRatio="none">
      <polyline className="studio-chart__downloads" points={line((p) => p.downloads)} fill="none" />
      <polyline className="studio-chart__installs" points={line((p) => p.uniqueInstalls)} fill="none" />
    </svg>
  );
}

/** The analytics tab: totals, days, versions, countries and ratings over 7, 30 or 90 days. */
export function ProjectAnalytics({ project }: { project: StudioProject }) {
  const { commands } = useRuntime();
  const [days, setDays] = useState<(typeof PERIODS)[number]>(30);
  const id = useId();
  const args = { projectId: project.id, days };
  // A reply is reused for a minute, and the previous period stays on screen while the next loads.
  const query = useQuery<StudioAnalytics, IpcError>({
    queryKey: queryKey('studio_analytics', args),
    queryFn: async () => (await commands.studio_analytics(args)) as StudioAnalytics,
    staleTime: 60_000,
    placeholderData: keepPreviousData,
  });
  const data = query.data;
  const unknown = t('studio.analytics.unknownCountry');
  return (
    <div className="studio-analytics">
      <h2 id={`${id}-title`}>{t('studio.analytics.title')}</h2>
      <fieldset className="fieldset studio-periods">
        <legend>{t('studio.analytics.period')}</legend>
        {PERIODS.map((d) => (
          <span key={d} className="check">
            <input id={`${id}-p${d}`} type="radio" name={`${id}-period`} checked={days === d} onChange={() => setDays(d)} />
            <label htmlFor={`${id}-p${d}`}>{t('studio.analytics.days', { days: d })}</label>
          </span>
        ))}
      </fieldset>
      {query.isPending && <LoadingState />}
      {query.isError && (
        <>
          <ErrorState error={query.error} onRetry={() => void query.refetch()} />
          {/* Every failure here can be retried; the notice offers it itself for some codes. */}
          {FIX_ACTIONS[query.error.code] !== 'retry' && (
            <button type="button" className="button" onClick={() => void query.refetch()}>
              {t('action.retry')}
            </button>
          )}
        </>
      )}
      {data && (
        <div aria-busy={query.isFetching} className={query.isPlaceholderData ? 'studio-analytics--stale' : undefined}>
          <p className="studio-range">{t('studio.analytics.range', { from: data.from, to: data.to })}</p>
          <dl className="studio-totals-grid">
            <div>
              <dt>{t('studio.analytics.downloads')}</dt>
              <dd>{formatNumber(data.totals.downloads)}</dd>
            </div>
            <div>
              <dt>{t('studio.analytics.uniqueInstalls')}</dt>
              <dd>{formatNumber(data.totals.uniqueInstalls)}</dd>
            </div>
            <div>
              <dt>{t('studio.analytics.followers')}</dt>
              <dd>{formatNumber(data.totals.followers)}</dd>
            </div>
          </dl>

          <h3>{t('studio.analytics.perDay')}</h3>
          {data.series.length === 0 ? (
            <p className="muted">{t('studio.analytics.noData')}</p>
          ) : (
            <>
              <DailyChart data={data} />
              <p className="studio-legend">
                <span className="studio-legend__downloads">{t('studio.analytics.downloads')}</span>
                <span className="studio-legend__installs">{t('studio.analytics.uniqueInstalls')}</span>
              </p>
              <details>
                <summary>{t('studio.analytics.table')}</summary>
                <table className="studio-table">
                  <thead>
                    <tr>
                      <th scope="col">{t('studio.analytics.date')}</th>
                      <th scope="col">{t('studio.analytics.downloads')}</th>
                      <th scope="col">{t('studio.analytics.uniqueInstalls')}</th>
                    </tr>
                  </thead>
                  <tbody>
                    {data.series.map((p) => (
                      <tr key={p.date}>
                        <td>{p.date}</td>
                        <td>{formatNumber(p.downloads)}</td>
                        <td>{formatNumber(p.uniqueInstalls)}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </details>
            </>
          )}

          <div className="studio-analytics__grid">
            <section aria-labelledby={`${id}-versions`}>
              <h3 id={`${id}-versions`}>{t('studio.analytics.byVersion')}</h3>
              {data.byVersion.length === 0 ? (
                <p className="muted">{t('studio.analytics.noVersion')}</p>
              ) : (
                <Bars label={t('studio.analytics.byVersion')} rows={data.byVersion.map((v) => ({ key: v.version, label: t('studio.analytics.version', { version: v.version }), value: v.downloads }))} />
              )}
            </section>
            {data.topCountries && (
              <section aria-labelledby={`${id}-countries`}>
                <h3 id={`${id}-countries`}>{t('studio.analytics.byCountry')}</h3>
                <Bars
                  label={t('studio.analytics.byCountry')}
                  rows={data.topCountries.map((c) => ({ key: c.code, label: countryName(c.code, c.name, formatRegion, unknown), value: c.downloads }))}
                />
              </section>
            )}
            <section aria-labelledby={`${id}-ratings`}>
              <h3 id={`${id}-ratings`}>{t('studio.analytics.ratings')}</h3>
              <Bars
                label={t('studio.analytics.ratings')}
                rows={ratingBars(data.ratingDistribution).map((b) => ({ key: String(b.stars), label: b.stars === 1 ? t('studio.analytics.star') : t('studio.analytics.stars', { stars: b.stars }), value: b.count }))}
              />
            </section>
          </div>
        </div>
      )}
    </div>
  );
}
